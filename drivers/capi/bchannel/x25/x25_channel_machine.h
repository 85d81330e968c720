// The virtual-call machine of a logical channel: call set-up, clearing,
// reset and data transfer of a DTE (ISO 8208) as one table of 9 states by
// 31 events.
#pragma once

#include "ntdef.h"
#include "state_table.h"
#include "x25_core.h"

// The table; a state/event pair without a row drops the packet.
extern const StateTable X25ChannelMatrix[];

// Runs the cell of the current channel's state and the current event on the
// current packet.
void X25Dispatch();

// Enters `state` with what entering and leaving states does to the flags,
// queues, windows and the channel's NCCI.
void X25SetChannelState(X25Channel* channel, UCHAR state);

// A restart that names this channel alone, or is too short: the call is
// cleared (a PVC is reset).
void X25ClearChannelLocal(X25Channel* channel);
// A restart received, or layer 2 lost.
void X25ReleaseChannel(X25Channel* channel, bool indicate);
