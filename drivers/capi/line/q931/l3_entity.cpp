/*
 * Runs the controller's layer-3 call records as instances of the layer registry and ties them to
 * the signalling links. CreateLayer3Instances creates and binds the records; L3Entity then
 * receives link events, messages and timer expiries for them and passes these to the SPID code,
 * the dispatcher or the call state machine. Until a record has its controller, L3Entity does no
 * more than create it, destroy it or free a message sent to it. L3Entity owns the messages it is
 * given.
 */
#include "l3_entity.h"

#include <cstring>

#include "adapter_record.h"
#include "capi_layer_lock.h"
#include "d_channel_links.h"
#include "d_channel_stack.h"
#include "dl_message.h"
#include "dl_primitives.h"
#include "forward_seams.h"
#include "l3_call_machine.h"
#include "l3_call_record.h"
#include "l3_descriptor.h"
#include "l3_dispatch.h"
#include "l3_spid.h"
#include "l3_timers.h"
#include "lapd_user_interface.h"
#include "layer_registry.h"
#include "q931_parser.h"
#include "setup_builder.h"
#include "sync_wrappers.h"
#include "trace_error.h"

namespace {

constexpr ULONG kLayer3Instances = 4;

void LinkIndication(L3CallRecord* call, USHORT link, ULONG_PTR data) {
  const auto code = static_cast<USHORT>(data & 0xFFFF);
  // Two values travel in one word: 0x00060001 gives code 1 and info 6.
  const auto info = static_cast<USHORT>(data >> 16);
  // The records of a link share its line record.
  if (code == DL_TEI_ASSIGNED) L3SpidTeiAssigned(call);
  // Only the first instance of a link is registered as its user, so it passes the event on to all
  // records of that link.
  for (USHORT id : call->controller->Layer3Ids) {
    auto* record = reinterpret_cast<L3CallRecord*>(LayerGetContext(id));
    if (id == 0 || record == nullptr || record->link != link) continue;
    // Stored before the state machine runs, so that the release it handles finds the link's reason
    // in the record.
    if (code == DL_RELEASE_IND) record->cause = info;
    L3CallStateMachine(record, code, 0);
  }
}

// The descriptor's slots point into the message, so it is freed after dispatch and not before; it
// is freed as well when parsing fails.
void MessageReceived(L3CallRecord* call, DlMessage* message) {
  L3Descriptor descriptor;
  if (L3ParseMessage(message, call, &descriptor)) L3DispatchMessage(&descriptor, call);
  L3MsgFree(message);
}

ULONG_PTR CreateRecord(USHORT id) {
  auto* call = static_cast<L3CallRecord*>(SyncPoolAlloc(sizeof(L3CallRecord)));
  if (call == nullptr) return 0;
  // The zero fill leaves controller null, which is how L3Entity recognises a record not yet bound.
  std::memset(call, 0, sizeof *call);
  call->instanceId = id;
  call->followUp = L3_NO_FOLLOW_UP;
  return reinterpret_cast<ULONG_PTR>(call);
}

void DestroyRecord(L3CallRecord* call) {
  L3MsgFree(call->keptSetup);
  L3DropOverflow(call);
  SyncPoolFree(call);
}

void CreateDChannelStackWithLayer3(AdapterRecord* controller) {
  CreateDChannelStack(controller);
  CreateLapdLinks(controller);
  CreateLayer3Instances(controller);
}

}  // namespace

ULONG_PTR L3Entity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  auto* call = reinterpret_cast<L3CallRecord*>(context);
  switch (primitive) {
    case INSTANCE_CREATE:
      return CreateRecord(parameter);
    case INSTANCE_DESTROY:
      if (call != nullptr) DestroyRecord(call);
      return 0;
    default:
      break;
  }
  // An unbound instance ignores its primitives, but a message handed to it must still be freed or
  // it would leak.
  if (call == nullptr || call->controller == nullptr) {
    if (primitive == L3_DL_DATA) L3MsgFree(reinterpret_cast<DlMessage*>(data));
    return 0;
  }
  CapiLayerLockScope lock;
  switch (primitive) {
    case L3_DL_INDICATION:
      LinkIndication(call, parameter, data);
      break;
    case L3_DL_DATA:
      MessageReceived(call, reinterpret_cast<DlMessage*>(data));
      break;
    case L3_TIMER_EXPIRY:
      // The SPID timer shares this primitive with the call timers; for those the parameter is
      // itself the state machine's event.
      if (parameter == L3_EV_SPID_TIMER) {
        L3SpidTimerExpired(call);
      } else {
        L3CallStateMachine(call, parameter, 0);
      }
      break;
    case L3_TERMINAL_INIT:
      L3SpidLinkUp(call);
      break;
    default:
      break;
  }
  return 0;
}

void CreateLayer3Instances(AdapterRecord* controller) {
  USHORT links = 0;
  while (links < 2 && controller->SignallingLinks[links] != 0) ++links;
  if (links == 0) return;
  // Spreads the instances in turn: two links give k = 0, 1, 0, 1, one link gives 0 four times.
  for (ULONG j = 0, k = 0; j < kLayer3Instances; ++j, k = (k + 1) % links) {
    const ULONG_PTR created = StackSend(0, LAYER_CREATE, LAYER_CLASS_L3, 0);
    auto* call = IsLayerInstanceId(created) ? reinterpret_cast<L3CallRecord*>(LayerGetContext(
                                                  static_cast<USHORT>(created)))
                                            : nullptr;
    // A failure ends the loop but keeps the instances already bound. An id without a record is
    // destroyed first.
    if (call == nullptr) {
      if (IsLayerInstanceId(created)) StackSend(0, LAYER_DESTROY, static_cast<USHORT>(created), 0);
      TraceError("CreateDChannelStack: no layer-3 instance");
      return;
    }
    call->controller = controller;
    call->link = controller->SignallingLinks[k];
    call->lineRecord = &controller->Endpoint[k];
    controller->Layer3Ids[j] = call->instanceId;
    // The first pass over the links has j below links, so each link gets exactly one user, its
    // lowest instance.
    if (j < links) SyncStackPost(call->link, L2_REGISTER_USER, 1, call->instanceId);
    SyncStackPost(call->instanceId, L3_START_UP, 0, 0);
  }
}

void InstallLayer3() {
  forwardSeams.l3Entity = L3Entity;
  forwardSeams.createDChannelStack = CreateDChannelStackWithLayer3;
  // An offered call counts as well as one owned by a PLCI.
  lapdSeams.userHasCall = [](ULONG_PTR userContext) {
    return reinterpret_cast<const L3CallRecord*>(userContext)->use != 0;
  };
}
