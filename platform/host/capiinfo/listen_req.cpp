/*
 * Builds a LISTEN_REQ in a zeroed array of fixed size, each value written at its own offset.
 */
#include "listen_req.h"

#include "capi/capi_bytes.h"
#include "capi/capi_message.h"

namespace capiinfo {

// Info mask, CIP masks and the two structs stay 0.
std::array<std::uint8_t, kListenReqSize> ListenReq(DWORD applId, WORD messageNumber) {
  std::array<std::uint8_t, kListenReqSize> message{};
  CapiByteWriter writer(message);
  writer.Word(CAPI_MSG_LENGTH, kListenReqSize);
  // The message has 16 bits for the application id, so only the low word goes in.
  writer.Word(CAPI_MSG_APPL_ID, static_cast<WORD>(applId));
  writer.Word(CAPI_MSG_COMMAND, CAPI_LISTEN_REQ);
  writer.Word(CAPI_MSG_NUMBER, messageNumber);
  writer.Dword(CAPI_MSG_HEADER_SIZE, kListenController);
  return message;
}

}  // namespace capiinfo
