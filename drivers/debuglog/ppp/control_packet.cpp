// Packets of the control protocols (LCP, IPCP, IPXCP, CCP, BACP): code name,
// identifier, and the options of the configure packets.
#include <array>

#include "code_names.h"
#include "ppp_protocols.h"
#include "trace_sprintf.h"

namespace {

constexpr std::array<const char*, 14> ControlCodeNames{
    "CONF_REQ", "CONF_ACK", "CONF_NAK", "CONF_REJ", "TERM_REQ", "TERM_ACK", "CODE_REJ",
    "PROT_REJ", "ECHO_REQ", "ECHO_RPY", "DSCD_REQ", "RES_REQ ", "RES_ACK ", "IDENTIFY"};

constexpr UCHAR CONF_REQ = 1;
constexpr UCHAR CONF_REJ = 4;
constexpr UCHAR RESET_REQUEST = 14;
constexpr UCHAR RESET_ACK = 15;

}  // namespace

bool DecodeControlPacket(const PppProtocol& protocol, const PppPacket& packet,
                         PppDecoderState& state) {
  if (!packet.code) return true;
  const UCHAR code = *packet.code;
  // The compression protocol's reset packets show their first two data bytes.
  const auto first = packet.bytes.U8(6);
  const auto second = packet.bytes.U8(7);
  if ((code == RESET_REQUEST || code == RESET_ACK) && packet.lengthField &&
      *packet.lengthField >= 2 && first && second) {
    TraceSprintf(DebugLogFormatProfile, state.codeName,
                 code == RESET_REQUEST ? "RES_REQ (%02x%02x)" : "RES_ACK (%02x%02x)", ULONG{*first},
                 ULONG{*second});
  } else {
    NameOfCode(ControlCodeNames, 1, code, state.codeName);
  }
  if (code >= CONF_REQ && code <= CONF_REJ) DecodeOptions(packet, protocol.options, state);
  return true;
}
