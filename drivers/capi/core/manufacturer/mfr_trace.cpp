/*
 * Builds trace indications and keeps the subscriptions that decide who gets them. MfrSetTraceMask
 * sets a bit in the application's mask and then does at once what that kind asks for;
 * MfrSendTraceInd matches a kind against the mask of each registered application and sends one
 * indication per match. MfrNotifySpidState packs both endpoints into one such trace, which goes to
 * all subscribers of its kind, not just the newest.
 */
#include "mfr_trace.h"

#include <array>
#include <cstring>

#include "adapter_record.h"
#include "answer_builders.h"
#include "app_table.h"
#include "cal_context.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi_builders.h"
#include "capi_layer_lock.h"
#include "l1_entity.h"
#include "l1_instance.h"
#include "l1_state_machine.h"
#include "l3_spid.h"
#include "sync_wrappers.h"

namespace {

constexpr UCHAR kLongStruct = 0xFF;
constexpr USHORT kLongStructFrom = 255;

// 3 stands for an initialisation that has ended, failed or not; 2 for a SPID whose initialisation
// has not.
UCHAR EndpointTraceState(const EndpointConfig& endpoint, USHORT protocol) {
  if (!L3HasTerminalEndpoints(protocol)) return 0;
  if (endpoint.Spid[0] == '\0') return 1;
  return endpoint.SpidState == SPID_STATE_FAILED || endpoint.SpidState == SPID_STATE_INITIALISED ? 3 : 2;
}

}  // namespace

void MfrSendTraceInd(USHORT kind, USHORT value, std::span<const UCHAR> data, std::span<const UCHAR> leading) {
  // The kind is used as a shift count below, so one of 32 or more would be out of range.
  if (kind >= MFR_TRACE_KINDS) return;
  // Kind, value, the leading octets (at most a word) and the struct's length.
  std::array<UCHAR, 2 + 2 + 2 + 3> head{};
  CapiByteWriter writer(head);
  std::size_t at = 0;
  writer.Word(at, kind);
  at += 2;
  if (kind != MFR_TRACE_DATA) {
    writer.Word(at, value);
    at += 2;
  }
  if (leading.size() > 2) return;
  writer.Bytes(at, leading);
  at += leading.size();
  if (data.size() > 0xFFFF) return;
  // A length byte of 0xFF marks the long form, so 254 octets make the longest short struct; 300
  // octets give FF 2C 01.
  if (data.size() < kLongStructFrom) {
    writer.Byte(at++, static_cast<UCHAR>(data.size()));
  } else {
    writer.Byte(at++, kLongStruct);
    writer.Word(at, static_cast<USHORT>(data.size()));
    at += 2;
  }
  CapiLayerLockScope lock;
  for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
    AppRecord* application = AppFind(id);
    if (application == nullptr || (application->traceMask & (1u << kind)) == 0) continue;
    CapiSendManufacturerInd(application, MFR_CLASS_TRACE, std::span(head.data(), at), data);
  }
}

USHORT MfrSetTraceMask(AppRecord* application, std::span<const UCHAR> classData, AdapterRecord* adapter) {
  CapiByteReader reader(classData);
  const USHORT kind = reader.Word(0);
  if (reader.Short() || kind >= MFR_TRACE_KINDS) return CAPI_ILLEGAL_PARAMETER_CODING;
  // Set before the switch, so that the SPID state sent for kind 4 reaches this application too.
  application->traceMask |= 1u << kind;
  switch (kind) {
    case MFR_TRACE_LAYER1:
      if (adapter->Layer1 != nullptr) SyncStackPost(adapter->Layer1->instanceId, L1_EVENT, L1_EVENT_ACTIVATE, 0);
      break;
    case MFR_TRACE_SPID_STATE:
      MfrNotifySpidState(adapter);
      break;
    case MFR_TRACE_RAW_SEND:
      // Without a signalling link nothing is sent, yet the confirmation still carries no error.
      if (adapter->SignallingLinks[0] != 0) L3SendRaw(classData.subspan(2), adapter->SignallingLinks[0]);
      break;
    default:
      break;
  }
  return CAPI_NOERROR;
}

void MfrNotifySpidState(AdapterRecord* adapter) {
  const USHORT protocol = adapter->DProtocol;
  const auto state = static_cast<USHORT>(EndpointTraceState(adapter->Endpoint[0], protocol) |
                                         EndpointTraceState(adapter->Endpoint[1], protocol) << 8);
  // SPID 1, a zero, SPID 2, a zero and one more zero.
  std::array<UCHAR, 2 * kRecordSpidBytes + 1> spids{};
  std::size_t at = 0;
  for (const EndpointConfig& endpoint : adapter->Endpoint) {
    // At most kRecordSpidBytes - 1 octets and a zero for each endpoint, which leaves one octet of
    // the array for the last zero.
    const std::size_t length = strnlen(endpoint.Spid, kRecordSpidBytes - 1);
    std::memcpy(spids.data() + at, endpoint.Spid, length);
    at += length + 1;
  }
  at += 1;
  std::array<UCHAR, 2> variant{static_cast<UCHAR>(protocol), static_cast<UCHAR>(protocol >> 8)};
  MfrSendTraceInd(MFR_TRACE_SPID_STATE, state, std::span(spids.data(), at), variant);
}
