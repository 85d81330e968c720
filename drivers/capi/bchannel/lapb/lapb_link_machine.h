// Entity 7: the link machine of a LAPB/X.75 or V.120 connection (set-up,
// XID exchange, disconnection, reset indication).
#pragma once

#include "lapb_link.h"
#include "ntdef.h"

// Reason of a release the link decides itself: "data link released".
inline constexpr USHORT LAPB_RELEASE_REASON = 0x3302;

void LapbEntity(LapbLinkRecord& link, USHORT primitive, ULONG_PTR parameter);

// Information transfer starts: sequence variables and sub-states cleared;
// blocks still queued from before are refused upward.
void LapbResetVariables(LapbLinkRecord& link);
// Stops T1 and the XID timer; the link is no longer the originator.
void LapbStopTimers(LapbLinkRecord& link);
// Frees the XID block from above with its information.
void LapbFreeXidBlock(LapbLinkRecord& link);
// The link ends: timers stopped, the layer below flushed, queued blocks
// refused upward.
void LapbRelease(LapbLinkRecord& link);
