/*
 * Receives the messages for a layer-1 instance and runs each through a table that maps its
 * primitive to the chip, transmit, user or state-machine code. The context that comes with a
 * message is the instance pointer returned at creation. L1_EVENT and L1_CHIP_EVENT both end in the
 * same state machine. SyncL1Entity runs the same dispatch through SyncRun.
 */
#include "l1_entity.h"

#include "d_channel_transmit.h"
#include "d_frame.h"
#include "isac_chip.h"
#include "l1_state_machine.h"
#include "l1_timers.h"
#include "l1_users.h"
#include "layer_registry.h"
#include "stack_pool.h"
#include "sync_call.h"

namespace {

using Primitive = void (*)(L1Instance* layer1, USHORT parameter, ULONG_PTR data);

struct PrimitiveRow {
  USHORT primitive;
  Primitive run;
};

template <typename T>
T* Pointer(ULONG_PTR data) {
  return reinterpret_cast<T*>(data);
}

constexpr PrimitiveRow PRIMITIVES[] = {
    {L1_SETUP, [](L1Instance* l1, USHORT, ULONG_PTR data) { L1ChipSetup(l1, static_cast<ULONG>(data)); }},
    {L1_SHUTDOWN, [](L1Instance* l1, USHORT, ULONG_PTR) { L1ChipDeactivate(l1); }},
    {L1_REGISTER_USER, [](L1Instance* l1, USHORT user, ULONG_PTR data) { L1RegisterUser(l1, user, data == 1); }},
    {L1_SET_ADDRESS,
     [](L1Instance* l1, USHORT add, ULONG_PTR data) {
       if (data != 0) L1SetAddress(l1, add == 1, Pointer<LinkAddress>(data));
     }},
    {L1_EVENT, [](L1Instance* l1, USHORT event, ULONG_PTR) { L1StateMachine(l1, event); }},
    {L1_SEND_FRAME,
     [](L1Instance* l1, USHORT, ULONG_PTR data) {
       // Without a frame the call still tries to start what is already queued.
       if (data != 0) DTxQueueAppend(l1, Pointer<DFrameTx>(data));
       DTxStart(l1);
     }},
    {L1_DISCARD_LINK, [](L1Instance* l1, USHORT link, ULONG_PTR) { DTxDiscardLink(l1, link); }},
    {L1_SET_TRACE_USER,
     [](L1Instance* l1, USHORT set, ULONG_PTR data) { l1->traceUser = set == 1 ? static_cast<USHORT>(data) : 0; }},
    {L1_CHIP_EVENT, [](L1Instance* l1, USHORT event, ULONG_PTR) { L1StateMachine(l1, event); }},
    {L1_RECEIVED_FRAME,
     [](L1Instance* l1, USHORT, ULONG_PTR data) {
       if (data != 0) L1ReceivedFrame(l1, Pointer<DFrameRx>(data));
     }},
    {L1_TRANSMIT_START, [](L1Instance* l1, USHORT, ULONG_PTR) { DTxStart(l1); }},
};

ULONG_PTR CreateInstance(USHORT instanceId) {
  auto* layer1 = static_cast<L1Instance*>(PoolAlloc(sizeof(L1Instance)));
  // The 0 becomes the instance's context, which L1Entity later recognises and ignores.
  if (layer1 == nullptr) return 0;
  *layer1 = {};
  layer1->instanceId = instanceId;
  layer1->followUp = L1_NO_FOLLOW_UP;
  return reinterpret_cast<ULONG_PTR>(layer1);
}

// The chip is shut down. What the instance still holds goes with it: its
// timers would otherwise fire on freed memory, the interrupt service would
// find it through the controller, and its queued frames and receive buffer
// would stay taken in the pool.
void DestroyInstance(L1Instance* layer1) {
  if (layer1->adapter != nullptr) {
    // The chip is masked before the controller's pointer and the memory go, since an interrupt in
    // between could still need the instance.
    L1ChipDeactivate(layer1);
    // Cleared only while it still points here, so another instance entered at the controller keeps
    // its place.
    if (layer1->adapter->Layer1 == layer1) layer1->adapter->Layer1 = nullptr;
  }
  L1TimerStop(layer1, L1_TIMER_ACTIVATION);
  L1TimerStop(layer1, L1_TIMER_DEACTIVATION);
  DTxQueueFlush(layer1);
  PoolFree(layer1->rxBuffer);
  PoolFree(layer1);
}

}  // namespace

ULONG_PTR L1Entity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  // Creation is handled before the context is looked at: there is none yet, and parameter carries
  // the new instance id.
  if (primitive == INSTANCE_CREATE) return CreateInstance(parameter);
  auto* layer1 = reinterpret_cast<L1Instance*>(context);
  // An instance the pool could not hold has no context and does nothing.
  if (layer1 == nullptr) return 0;
  if (primitive == INSTANCE_DESTROY) {
    DestroyInstance(layer1);
    return 0;
  }
  // At most one row runs; a primitive without a row is ignored and also answers 0.
  for (const PrimitiveRow& row : PRIMITIVES) {
    if (row.primitive == primitive) {
      row.run(layer1, parameter, data);
      break;
    }
  }
  return 0;
}

ULONG_PTR SyncL1Entity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  return SyncRun("SyncL1Entity", L1Entity, context, primitive, parameter, data);
}
