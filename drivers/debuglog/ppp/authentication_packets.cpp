// Authentication packets. Passwords, challenges and responses never reach a
// trace line, because anyone who can open the debug device can read the
// lines: PAP shows its code alone and CHAP the size of its value, never the
// value itself.
#include <array>

#include "code_names.h"
#include "ppp_packet.h"

namespace {

constexpr std::array<const char*, 3> PapCodeNames{"REQ", "ACK", "FAIL"};
constexpr std::array<const char*, 4> ChapCodeNames{"CHALL", "RESP", "SUCC", "FAIL"};

constexpr UCHAR CHAP_CHALLENGE = 1;
constexpr UCHAR CHAP_RESPONSE = 2;
constexpr UCHAR CHAP_SUCCESS = 3;
constexpr UCHAR CHAP_FAILURE = 4;

bool TextLengthShown(LONG length) { return length >= 1 && length <= 254; }

}  // namespace

bool DecodePapPacket(const PppProtocol&, const PppPacket& packet, PppDecoderState& state) {
  if (packet.code) NameOfCode(PapCodeNames, 1, *packet.code, state.codeName);
  return true;
}

bool DecodeChapPacket(const PppProtocol&, const PppPacket& packet, PppDecoderState& state) {
  if (!packet.code) return true;
  const UCHAR code = *packet.code;
  NameOfCode(ChapCodeNames, 1, code, state.codeName);
  const bool hasLength = packet.lengthField.has_value();
  const LONG length = hasLength ? static_cast<LONG>(*packet.lengthField) : 0;
  if (code == CHAP_CHALLENGE || (code == CHAP_RESPONSE && hasLength && length > 6)) {
    const auto valueSize = packet.bytes.U8(6);
    if (!valueSize) return true;
    state.detail.AppendFormat("vs=%lu, ", ULONG{*valueSize});
    if (*valueSize == 0 || !hasLength) return true;
    // The name follows the value; the value itself is skipped.
    const LONG nameLength = length - *valueSize - 5;
    if (TextLengthShown(nameLength)) {
      state.detail.AppendBytes(packet.bytes.Sub(7U + *valueSize, static_cast<ULONG>(nameLength)));
    }
  } else if ((code == CHAP_SUCCESS || code == CHAP_FAILURE) && hasLength && length >= 5) {
    const LONG messageLength = length - 4;
    if (TextLengthShown(messageLength)) {
      state.detail.AppendBytes(packet.bytes.Sub(6, static_cast<ULONG>(messageLength)));
    }
  }
  return true;
}
