/*
 * Writes each outgoing message of a call through a MessageBuilder made for that call: the header
 * first, then the elements, then Finish, which hands the message out through a pointer and gives
 * the result. Every function returns before writing when the builder got no buffer. The three
 * L3Build functions leave sending to their caller, while L3SendSetupAck passes its message to the
 * call's link itself. Only L3BuildDisconnect changes the call record.
 */
#include "call_builders.h"

#include "adapter_record.h"
#include "l3_call_record.h"
#include "l3_send.h"
#include "message_builder.h"

namespace {

constexpr USHORT kStateCallReceived = 7;
constexpr USHORT kCauseCallRejected = 21;

// The channel number is ORed in unmasked, so bChannel must stay within the bits that
// CHANNEL_EXCLUSIVE leaves free.
UCHAR ExclusiveChannel(const L3CallRecord* call) { return static_cast<UCHAR>(CHANNEL_EXCLUSIVE | call->bChannel); }

}  // namespace

USHORT L3BuildAlerting(const L3CallRecord* call, const L3AdditionalInfo& info, DlMessage** built) {
  MessageBuilder message(call);
  if (!message.HasBuffer()) return L3_NO_BUFFER;
  message.Header(Q931_ALERTING, call->callReference);
  message.OneOctetElement(IE_CHANNEL_IDENTIFICATION, ExclusiveChannel(call));
  message.Given(IE_FACILITY, info.facilityDataArray);
  message.Given(IE_USER_USER, info.userUserData);
  return message.Finish(built);
}

USHORT L3BuildConnect(const L3CallRecord* call, const L3ResponseParameters& response, const L3AdditionalInfo& info,
                      DlMessage** built) {
  // Protocol 23 carries the connected number and subaddress in codeset 5.
  const bool codeset5 = (call->controller->LineFlags & LINE_FLAG_PROTOCOL_23) != 0;
  MessageBuilder message(call);
  if (!message.HasBuffer()) return L3_NO_BUFFER;
  message.Header(Q931_CONNECT, call->callReference);
  message.OneOctetElement(IE_CHANNEL_IDENTIFICATION, ExclusiveChannel(call));
  message.Given(IE_FACILITY, info.facilityDataArray);
  // Within a codeset the elements go out in ascending identifier order, which puts the connected
  // number between facility and low layer compatibility.
  if (!codeset5) {
    message.Given(IE_CONNECTED_NUMBER, response.connectedNumber);
    message.Given(IE_CONNECTED_SUBADDRESS, response.connectedSubaddress);
  }
  message.Given(IE_LOW_LAYER_COMPATIBILITY, response.llc);
  message.Given(IE_USER_USER, info.userUserData);
  if (codeset5) {
    // A locking shift holds for all that follows, so it comes last; any earlier and low layer
    // compatibility and user-user would be read in codeset 5.
    message.SingleOctet(Q931_LOCKING_SHIFT_5);
    message.Given(IE_CODESET5_CONNECTED_NUMBER, response.connectedNumber);
    message.Given(IE_CODESET5_CONNECTED_SUBADDRESS, response.connectedSubaddress);
  }
  return message.Finish(built);
}

USHORT L3BuildDisconnect(L3CallRecord* call, USHORT cause, const L3AdditionalInfo& info, DlMessage** built) {
  if (cause == 0) cause = CAUSE_NORMAL_CLEARING;
  // Tested after the default above, so it wins over both that and the caller's value: cause 17
  // given in state 7 goes out as 21.
  if (call->callState == kStateCallReceived) cause = kCauseCallRejected;
  MessageBuilder message(call);
  if (!message.HasBuffer()) return L3_NO_BUFFER;
  message.Header(Q931_DISCONNECT, call->callReference);
  message.Cause(cause);
  message.Given(IE_FACILITY, info.facilityDataArray);
  message.Given(IE_USER_USER, info.userUserData);
  const USHORT result = message.Finish(built);
  // Stored only once the message is complete, so a failed build leaves the call's earlier cause in
  // place.
  if (result == L3_OK) call->cause = cause;
  return result;
}

void L3SendSetupAck(const L3CallRecord* call) {
  MessageBuilder message(call);
  if (!message.HasBuffer()) return;
  message.Header(Q931_SETUP_ACKNOWLEDGE, call->callReference);
  message.OneOctetElement(IE_CHANNEL_IDENTIFICATION, ExclusiveChannel(call));
  DlMessage* built = nullptr;
  if (message.Finish(&built) != L3_OK) return;
  L3SendToLink(call->link, built, call->instanceId, DL_KIND_CALL);
}
