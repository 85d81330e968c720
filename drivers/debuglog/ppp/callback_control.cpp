// The callback control protocol: code name, identifier, and the callback
// options of every packet.
#include <array>

#include "code_names.h"
#include "ppp_protocols.h"

namespace {

constexpr std::array<const char*, 3> CbcpCodeNames{"REQ", "RSP", "ACK"};
constexpr std::array<const char*, 4> CbcpOptionNames{"NONE", "USER", "PRE", "LIST"};

}  // namespace

bool DecodeCallbackControl(const PppProtocol& protocol, const PppPacket& packet,
                           PppDecoderState& state) {
  if (!packet.code) return true;
  NameOfCode(CbcpCodeNames, 1, *packet.code, state.codeName);
  DecodeOptions(packet, protocol.options, state);
  return true;
}

// Option data: the callback delay in seconds, the address type, and the
// address text up to its NUL.
bool CbcpOptionText(const PppOption& option, DecoderText& text) {
  if (option.type < 1 || option.type > CbcpOptionNames.size()) return false;
  const char* name = CbcpOptionNames[option.type - 1];
  const auto delay = option.data.U8(0);
  if (option.length > 6 && delay) {
    text.AppendFormat("%s (%ds, ", name, LONG{*delay});
    text.AppendBytes(option.data.From(2));
    text.Append(") ");
  } else if (option.length >= 3 && delay) {
    text.AppendFormat("%s (%ds) ", name, LONG{*delay});
  } else {
    text.AppendFormat("%s ", name);
  }
  return true;
}
