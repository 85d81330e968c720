// The data-link machine of a link: one table walked a single step per event,
// the received frames that drive it, and the events the link raises to
// itself (each posted to its own instance, so it runs later in the stack
// thread, in posting order).
#pragma once

#include "lapd_link.h"
#include "state_table.h"

// A received frame as the actions see it: the whole frame, address first.
struct LapdFrameView {
  const UCHAR* octets;
  USHORT length;
};

extern const StateTable* const LapdStateTable;

// One step: the row's action with (link, value), then its next state; an
// event the state does not list is dropped. Whether a row was found.
bool L2StateMachine(LapdLink& link, USHORT event, ULONG_PTR value);

// Judges the frame and runs the machine with its event at once; TEI frames
// go to TEI management, unit data to the users.
void L2ReceiveFrame(LapdLink& link, USHORT status, const UCHAR* octets, USHORT length);

void L2RaiseEvent(LapdLink& link, USHORT event, ULONG_PTR value = 0);
void L2RaiseTeiEvent(LapdLink& link, USHORT event, ULONG_PTR value = 0);
void L2RaiseMdlError(LapdLink& link, USHORT code);

// Whether N(R) lies from V(A) to V(S) in modulo-128 order.
bool L2NrValid(const LapdLink& link, USHORT nr);
constexpr USHORT SeqAdd(USHORT v, USHORT n) { return static_cast<USHORT>((v + n) % 128); }
constexpr USHORT SeqSub(USHORT v, USHORT n) { return static_cast<USHORT>((v + 128 - n) % 128); }
