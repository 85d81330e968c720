/*
 * Handles LISTEN_REQ by checking the length, asking the controllerPresent seam about the
 * controller, then storing the masks and queuing the confirmation. A short message is refused
 * through the return value, a wrong controller through the confirmation's info while the put
 * itself succeeds. The application's record is written without locking here, so the caller must
 * hold the CAPI-layer lock.
 */
#include "capi_listen.h"

#include <span>

#include "app_table.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_builders.h"
#include "capi_layer_seams.h"
#include "ntctl/fatal.h"

namespace {

// Header, controller, info mask, two CIP masks and the two party structs,
// empty.
constexpr USHORT kListenReqMinimum = 26;
constexpr std::size_t kController = 8;
constexpr std::size_t kInfoMask = 12;
constexpr std::size_t kCipMask = 16;
constexpr std::size_t kCipMask2 = 20;

bool ControllerPresent(ULONG controller) {
  if (capiLayerSeams.controllerPresent == nullptr) {
    ntctl::Fatal("CapiListenReq: the adapter's controller check is not in the driver yet");
  }
  return capiLayerSeams.controllerPresent(controller) != FALSE;
}

}  // namespace

USHORT CapiListenReq(AppRecord* application, const UCHAR* message, USHORT length) {
  // Must come before the reads: the last dword ends at byte 24, and two struct length bytes make
  // 26.
  if (length < kListenReqMinimum) return CAPI_ILLEGAL_PARAMETER_CODING;
  CapiByteReader reader(std::span(message, length));
  const ULONG controller = reader.Dword(kController);
  USHORT info = CAPI_NOERROR;
  if (ControllerPresent(controller)) {
    application->listenController = controller;
    application->listenInfoMask = reader.Dword(kInfoMask);
    application->listenCipMask = reader.Dword(kCipMask);
    application->listenCipMask2 = reader.Dword(kCipMask2);
  } else {
    info = CAPI_ILLEGAL_IDENTIFIER;
  }
  CapiSendConf(application, reader.Word(CAPI_MSG_NUMBER), CAPI_LISTEN_CONF, controller, info);
  return CAPI_NOERROR;
}
