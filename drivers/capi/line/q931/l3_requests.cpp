/*
 * Turns a request of the CAPI layer into a message and an event for the call machine. A builder
 * returns a result code and, with L3_OK, a message that travels as the event's parameter; SETUP is
 * instead kept in the call record, and a direct DISCONNECT goes straight to the link. When a
 * builder fails, its result is returned and the machine sees no event.
 */
#include "l3_requests.h"

#include "call_builders.h"
#include "dl_message.h"
#include "l3_call_machine.h"
#include "l3_call_record.h"
#include "l3_message.h"
#include "l3_send.h"
#include "q931_codes.h"
#include "setup_builder.h"

namespace {

USHORT RunWithMessage(L3CallRecord* call, USHORT result, DlMessage* built, USHORT event) {
  if (result != L3_OK) return result;
  L3CallStateMachine(call, event, reinterpret_cast<ULONG_PTR>(built));
  return L3_OK;
}

}  // namespace

USHORT L3SetupRequest(L3CallRecord* call, const L3ConnectParameters& parameters, const L3AdditionalInfo& info) {
  DlMessage* built = nullptr;
  const USHORT result = L3BuildSetup(call, parameters, info, &built);
  if (result != L3_OK) return result;
  DlMessage* kept = L3MsgFinish(call, built);
  // Freed whether or not the copy succeeded; only the copy lives on.
  L3MsgFree(built);
  if (kept == nullptr) {
    L3DropOverflow(call);
    return L3_NO_BUFFER;
  }
  L3MsgFree(call->keptSetup);
  call->keptSetup = kept;
  // The event carries no message, so the new SETUP has to be in keptSetup before the machine runs.
  L3CallStateMachine(call, L3_EV_SETUP_REQUEST, 0);
  return L3_OK;
}

USHORT L3AlertRequest(L3CallRecord* call, const L3AdditionalInfo& info) {
  DlMessage* built = nullptr;
  const USHORT result = L3BuildAlerting(call, info, &built);
  return RunWithMessage(call, result, built, L3_EV_ALERT_REQUEST);
}

USHORT L3SetupResponse(L3CallRecord* call, const L3ResponseParameters& response, const L3AdditionalInfo& info) {
  DlMessage* built = nullptr;
  const USHORT result = L3BuildConnect(call, response, info, &built);
  return RunWithMessage(call, result, built, L3_EV_SETUP_RESPONSE);
}

USHORT L3DisconnectRequest(L3CallRecord* call, bool direct, USHORT cause, const L3AdditionalInfo& info) {
  DlMessage* built = nullptr;
  const USHORT result = L3BuildDisconnect(call, cause, info, &built);
  // A failed build takes this path even when direct, and RunWithMessage just returns its result.
  if (result != L3_OK || !direct) return RunWithMessage(call, result, built, L3_EV_DISCONNECT_REQUEST);
  L3SendToLink(call->link, built, call->instanceId, DL_KIND_CALL);
  return L3_OK;
}
