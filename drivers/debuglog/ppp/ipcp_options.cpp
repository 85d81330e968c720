// Options of the IP control protocol.
#include <array>

#include "ppp_packet.h"

namespace {

constexpr std::array<const char*, 4> IpcpOptionNames{"?0? ", "ADRS ", "COMP ", "ADR "};

constexpr UCHAR IP_COMPRESSION_PROTOCOL = 2;
constexpr UCHAR IP_ADDRESS = 3;

}  // namespace

// Answers false for types above 3, and the option loop then shows the type as a number.
bool IpcpOptionText(const PppOption& option, DecoderText& text) {
  if (option.type >= IpcpOptionNames.size()) return false;
  text.Append(IpcpOptionNames[option.type]);
  const FrameReader& data = option.data;
  // The length counts the type and length octets, so 4 means two data octets. DecodeOptions has
  // already checked that the frame holds them, which lets U8 be dereferenced.
  if (option.type == IP_COMPRESSION_PROTOCOL && option.length >= 4) {
    text.AppendFormat("%02x%02x ", ULONG{*data.U8(0)}, ULONG{*data.U8(1)});
  } else if (option.type == IP_ADDRESS && option.length == 6) {
    text.AppendFormat("%d.%d.%d.%d ", LONG{*data.U8(0)}, LONG{*data.U8(1)}, LONG{*data.U8(2)},
                      LONG{*data.U8(3)});
  }
  return true;
}
