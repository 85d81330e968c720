// The one ring of stack messages that the stack thread drains. Every writer
// runs at the interrupt's synchronisation level (the interrupt service, code
// inside SyncCall, SyncStackPost), so writers exclude each other; the stack
// thread is the only reader and moves only the read index.
#pragma once

#include "ntdef.h"
#include "stack_message.h"

// Empty when the indexes are equal, full when one more write would make
// them equal: at most 63 messages wait.
inline constexpr ULONG STACK_RING_SLOTS = 64;

// Empties the ring and clears the drop count.
void StackRingInit();

// Appends a message; does not wake the stack thread. A full ring drops the
// message and counts it; the stack thread traces the drops. False when
// dropped, so that a poster can take back what the message carried.
bool StackPost(USHORT instanceId, USHORT primitive, USHORT parameter, ULONG_PTR data);

bool StackPending();

// Messages dropped on a full ring since the ring was set up; read by the
// counter device and the stack thread from any thread.
ULONG StackDroppedCount();

// The stack thread's side: the message at the read index, or null when the
// ring is empty; the slot stays taken until StackRingAdvance.
const StackMessage* StackRingHead();
void StackRingAdvance();
