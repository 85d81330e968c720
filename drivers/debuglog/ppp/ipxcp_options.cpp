// Options of the IPX control protocol: every type is shown by name, the
// network and node numbers with their figures.
#include <array>

#include "code_names.h"
#include "ppp_packet.h"

namespace {

constexpr std::array<const char*, 6> IpxcpOptionNames{"NET", "NOD", "COMP", "RPROT", "RNAM", "CNFC"};

constexpr UCHAR IPX_NETWORK_NUMBER = 1;
constexpr UCHAR IPX_NODE_NUMBER = 2;

}  // namespace

bool IpxcpOptionText(const PppOption& option, DecoderText& text) {
  std::array<char, 8> name;
  NameOfCode(IpxcpOptionNames, 1, option.type, name);
  const FrameReader& data = option.data;
  if (option.type == IPX_NETWORK_NUMBER && data.Holds(0, 4)) {
    text.AppendFormat("%s %02X%02X%02X%02X ", name.data(), ULONG{*data.U8(0)}, ULONG{*data.U8(1)},
                      ULONG{*data.U8(2)}, ULONG{*data.U8(3)});
  } else if (option.type == IPX_NODE_NUMBER && data.Holds(0, 6)) {
    text.AppendFormat("%s %02X%02X%02X%02X%02X%02X ", name.data(), ULONG{*data.U8(0)},
                      ULONG{*data.U8(1)}, ULONG{*data.U8(2)}, ULONG{*data.U8(3)},
                      ULONG{*data.U8(4)}, ULONG{*data.U8(5)});
  } else {
    text.AppendFormat("%s ", name.data());
  }
  return true;
}
