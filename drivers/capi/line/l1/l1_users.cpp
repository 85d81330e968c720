/*
 * Keeps two tables in the L1Instance: users, who get the activation and queue-empty notices, and
 * addresses, which alone decide who gets a received frame. Everything sent to a user goes out
 * through StackPost. The address and frame records handed in are freed here, whatever came of
 * them.
 */
#include "l1_users.h"

#include <cstring>
#include <span>

#include "adapter_record.h"
#include "l1_entity.h"
#include "l1_trace.h"
#include "layer_registry.h"
#include "stack_pool.h"
#include "stack_ring.h"

namespace {

// All three fields must be zero, the state that removal restores with LinkAddress{}.
bool Free(const LinkAddress& entry) { return entry.user == 0 && entry.sapi == 0 && entry.tei == 0; }

bool Equal(const LinkAddress& a, const LinkAddress& b) {
  return a.user == b.user && a.sapi == b.sapi && a.tei == b.tei;
}

// L1_ANY accepts even a missing octet. A specific value needs the octet present, so the 0 put in
// for a missing SAPI does not match an entry for SAPI 0.
bool Matches(USHORT wanted, USHORT value, bool known) { return wanted == L1_ANY || (known && wanted == value); }

// A copy for one user; nothing when the pool is short or the ring is full.
void HandCopy(L1Instance* layer1, USHORT user, const DFrameRx& frame) {
  auto* copy = static_cast<DFrameRx*>(PoolAlloc(sizeof(DFrameRx)));
  if (copy == nullptr) return;
  copy->octets = static_cast<UCHAR*>(PoolAlloc(frame.length));
  if (copy->octets == nullptr) {
    PoolFree(copy);
    return;
  }
  copy->source = layer1->instanceId;
  copy->status = frame.status;
  copy->length = frame.length;
  if (frame.length != 0) std::memcpy(copy->octets, frame.octets, frame.length);
  if (!StackPost(user, L1_FRAME_IND, 0, reinterpret_cast<ULONG_PTR>(copy))) {
    PoolFree(copy->octets);
    PoolFree(copy);
  }
}

}  // namespace

void L1RegisterUser(L1Instance* layer1, USHORT user, bool add) {
  for (ULONG slot = 0; slot < L1_USERS; ++slot) {
    if (layer1->users[slot] == (add ? 0 : user)) {
      layer1->users[slot] = add ? user : 0;
      // The user itself is asked for its context when it is added; the context is cleared together
      // with the slot.
      layer1->userContexts[slot] = add ? StackSend(0, LAYER_GET_CONTEXT, user, 0) : 0;
      return;
    }
  }
}

void L1SetAddress(L1Instance* layer1, bool add, LinkAddress* address) {
  for (LinkAddress& entry : layer1->addresses) {
    if (add ? Free(entry) : Equal(entry, *address)) {
      entry = add ? *address : LinkAddress{};
      // Leaves the loop only, so that the address record is still freed below.
      break;
    }
  }
  PoolFree(address);
}

void L1Indicate(L1Instance* layer1, USHORT code) {
  L1TraceActivation(layer1, code == L1_ACTIVATED);
  for (USHORT user : layer1->users) {
    if (user != 0) StackPost(user, L1_ACTIVATION_IND, layer1->instanceId, code);
  }
}

void L1NotifyQueueEmpty(L1Instance* layer1) {
  for (USHORT user : layer1->users) {
    if (user != 0) StackPost(user, L1_QUEUE_EMPTY_IND, layer1->instanceId, 0);
  }
}

void L1ReceivedFrame(L1Instance* layer1, DFrameRx* frame) {
  // A line without D channel has no signalling: its frames reach no one.
  if (!LineWithoutDChannel(layer1->adapter)) {
    L1TraceFrame(layer1, L1_TRACE_RECEIVED, std::span<const UCHAR>(frame->octets, frame->length));
    // A frame too short for an address matches only entries that take any.
    const bool hasSapi = frame->length >= 1;
    const bool hasTei = frame->length >= 2;
    // The SAPI is the upper six bits of the first octet and the TEI the upper seven of the second:
    // 0xFC 0x81 gives SAPI 63 and TEI 64.
    const USHORT sapi = hasSapi ? static_cast<USHORT>(frame->octets[0] >> 2) : 0;
    const USHORT tei = hasTei ? static_cast<USHORT>(frame->octets[1] >> 1) : 0;
    for (const LinkAddress& entry : layer1->addresses) {
      // The search goes on after a match, so a user with two matching entries gets two copies.
      if (entry.user != 0 && Matches(entry.sapi, sapi, hasSapi) && Matches(entry.tei, tei, hasTei)) {
        HandCopy(layer1, entry.user, *frame);
      }
    }
  }
  PoolFree(frame->octets);
  PoolFree(frame);
}
