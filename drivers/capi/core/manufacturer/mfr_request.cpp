/*
 * Carries out manufacturer requests: the message's controller is looked up first, then its maker
 * id is compared, and only then is the class word searched in a table of handlers. A handler gets
 * a MfrRequest and gives back a MfrOutcome, which keeps the answer to the put apart from the info
 * of the confirmation. The confirmation goes out after the handler has returned, and so follows
 * what the handler queued itself. The class data is a view into the caller's message, not a copy.
 */
#include "mfr_request.h"

#include <algorithm>
#include <span>

#include "adapter_record.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_builders.h"
#include "capi_layer_seams.h"
#include "chip_selftest.h"
#include "mfr_line.h"
#include "mfr_trace.h"
#include "ntctl/fatal.h"

namespace {

constexpr USHORT kMinimumLength = 14;
constexpr std::size_t kController = 8;
constexpr std::size_t kMfrIdAt = 12;
constexpr std::size_t kClassAt = 16;
constexpr std::size_t kClassDataAt = 18;

struct MfrRequest {
  AppRecord* application;
  AdapterRecord* adapter;
  ULONG controller;
  USHORT messageNumber;
  std::span<const UCHAR> classData;
};

// What a class gives: the put's answer, and the confirmation's info when
// one is sent.
struct MfrOutcome {
  USHORT putAnswer;
  bool confirm;
  USHORT info;
};

constexpr MfrOutcome Confirmed(USHORT info) { return {CAPI_NOERROR, true, info}; }

// Class 1 is accepted without effect, and no confirmation follows.
MfrOutcome MfrSetFlag(const MfrRequest&) { return {CAPI_NOERROR, false, 0}; }

MfrOutcome TraceClass(const MfrRequest& r) { return Confirmed(MfrSetTraceMask(r.application, r.classData, r.adapter)); }

// The self test answers for itself; only its refusal is confirmed here.
MfrOutcome SelfTestClass(const MfrRequest& r) {
  USHORT info = 0;
  ChipSelfTest(r.adapter, r.application, r.classData.data(), static_cast<USHORT>(r.classData.size()), r.controller,
               r.messageNumber, &info);
  // A second confirmation with the same message number would go out if this value were not caught.
  if (info == SELF_TEST_ANSWER_SENT) return {CAPI_NOERROR, false, 0};
  return Confirmed(info);
}

MfrOutcome LineClass(const MfrRequest& r) { return Confirmed(MfrLineConfig(r.application, r.classData, r.adapter)); }

MfrOutcome ConfigPathClass(const MfrRequest& r) {
  MfrReportConfigPath(r.application, r.adapter);
  return Confirmed(CAPI_NOERROR);
}

MfrOutcome MfrNotSupported(const MfrRequest&) { return {CAPI_ILLEGAL_COMMAND, false, 0}; }

struct MfrClassRow {
  USHORT mfrClass;
  MfrOutcome (*handler)(const MfrRequest&);
};

constexpr MfrClassRow kClasses[] = {
    {1, MfrSetFlag},
    {MFR_CLASS_TRACE, TraceClass},
    {MFR_CLASS_SELF_TEST, SelfTestClass},
    {MFR_CLASS_LINE, LineClass},
    {MFR_CLASS_CONFIG_PATH, ConfigPathClass},
    {34, MfrNotSupported},
};

AdapterRecord* ControllerOf(ULONG controller) {
  // A seam not yet installed is fatal; a null record is not, and is left to the caller to answer.
  if (capiLayerSeams.controllerRecord == nullptr) {
    ntctl::Fatal("CapiManufacturerReq: the adapter's controller record is not in the driver yet");
  }
  return capiLayerSeams.controllerRecord(controller);
}

MfrOutcome RunClass(USHORT mfrClass, const MfrRequest& request) {
  for (const MfrClassRow& row : kClasses) {
    if (row.mfrClass == mfrClass) return row.handler(request);
  }
  // A class not in the table is refused and confirmed too, with info 0; class 34 gets the same put
  // answer without a confirmation.
  return {CAPI_ILLEGAL_COMMAND, true, CAPI_NOERROR};
}

void Confirm(const MfrRequest& request, USHORT mfrClass, USHORT info) {
  // The info travels low byte first, followed by two zeros: 0x2007 becomes 07 20 00 00.
  const UCHAR data[] = {static_cast<UCHAR>(info), static_cast<UCHAR>(info >> 8), 0, 0};
  CapiSendManufacturerConf(request.application, request.messageNumber, request.controller, mfrClass, data,
                           sizeof data);
}

}  // namespace

USHORT CapiManufacturerReq(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < kMinimumLength) return CAPI_ILLEGAL_COMMAND;
  const std::span<const UCHAR> bytes(message, length);
  CapiByteReader reader(bytes);
  const ULONG controller = reader.Dword(kController);
  const USHORT mfrClass = reader.Word(kClassAt);
  const std::span<const UCHAR> classData =
      length > kClassDataAt ? bytes.subspan(kClassDataAt) : std::span<const UCHAR>{};
  MfrRequest request{application, ControllerOf(controller), controller,
                     reader.Word(CAPI_MSG_NUMBER), classData};
  // MfrSetTraceMask uses the adapter untested, so an unknown controller must end here; the put
  // succeeds and the confirmation carries the failure.
  if (request.adapter == nullptr) {
    Confirm(request, mfrClass, CAPI_ILLEGAL_IDENTIFIER);
    return CAPI_NOERROR;
  }
  // The length is tested first so that the comparison stays inside the message.
  if (length < kMfrIdAt + sizeof MfrId || !std::equal(MfrId, MfrId + sizeof MfrId, bytes.begin() + kMfrIdAt)) {
    Confirm(request, mfrClass, CAPI_NOERROR);
    return CAPI_UNKNOWN_NOTIFICATION;
  }
  const MfrOutcome outcome = RunClass(mfrClass, request);
  if (outcome.confirm) Confirm(request, mfrClass, outcome.info);
  return outcome.putAnswer;
}

USHORT CapiManufacturerResp(AppRecord*, const UCHAR*, USHORT) { return CAPI_UNKNOWN_NOTIFICATION; }
