// Options of the compression control protocol.
#include <array>

#include "code_names.h"
#include "ppp_packet.h"

namespace {

// Indexed by the option type itself, from 0 to 21, so the unnamed types 4 to 15 need their filler
// rows to keep STAC at 17. Each name carries its own trailing blank.
constexpr std::array<const char*, 22> CcpOptionNames{
    "OUI   ", "Pred1 ", "Pred2 ", "PJMP  ", "??4?? ", "??5?? ", "??6?? ", "??7?? ",
    "??8?? ", "??9?? ", "??10? ", "??11? ", "??12? ", "??13? ", "??14? ", "??15? ",
    "HPPC ",  "STAC ",  "MSPPC ", "GFZA  ", "V.42b ", "BSD   "};
constexpr std::array<const char*, 4> StacCheckModes{"LCB", "CRC", "SEQ", "EXT"};

constexpr UCHAR STAC_LZS = 17;
constexpr UCHAR CHECK_MODE_NONE = 0;

}  // namespace

bool CcpOptionText(const PppOption& option, DecoderText& text) {
  if (option.type >= CcpOptionNames.size()) return false;
  text.Append(CcpOptionNames[option.type]);
  // Length 5 leaves three data bytes, a U16 and the check mode: 00 01 03 gives STAC (HST 1 SEQ).
  // Other lengths show the name alone.
  if (option.type == STAC_LZS && option.length == 5) {
    text.AppendFormat("(HST %d ", LONG{*option.data.U16(0)});
    const UCHAR checkMode = *option.data.U8(2);
    // Mode 0 lies before the table's first row and would otherwise print as ?x00.
    if (checkMode == CHECK_MODE_NONE) {
      text.Append("None) ");
    } else {
      std::array<char, 8> name;
      NameOfCode(StacCheckModes, 1, checkMode, name);
      text.AppendFormat("%s) ", name.data());
    }
  }
  return true;
}
