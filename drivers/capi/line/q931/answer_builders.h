// The messages layer 3 sends by itself: releases, status and the restart
// acknowledgement, and a message an application gives whole. Each goes to
// the link at once; when no buffer is free nothing is sent.
#pragma once

#include <span>

#include "l3_descriptor.h"
#include "ntdef.h"

struct L3CallRecord;

// RELEASE of the call, with the cause when it is not 0 (the call's cause
// becomes it).
void L3SendRelease(L3CallRecord* call, USHORT cause);
// RELEASE for a call reference no call holds, then the link's release.
void L3SendReleaseForCallRef(USHORT link, USHORT callReference, USHORT cause);
// RELEASE COMPLETE (cause 0 is sent as normal clearing), then the link's
// release.
void L3SendReleaseComplete(USHORT link, USHORT callReference, USHORT cause);
// The call state goes modulo 64, so waiting for the link reads as state 1.
void L3SendStatus(USHORT link, USHORT callReference, USHORT cause, USHORT callState);
// With the channel identification and restart indicator of the RESTART.
void L3SendRestartAck(USHORT link, const L3Descriptor* restart);

// `request`: a count n of the octets after it, then protocol discriminator,
// call reference length L (0 to 2), L octets, type, elements; sent as it
// is. False, sending nothing, when the request does not hold that much, the
// header does not fit in n, or L is above 2.
bool L3SendRaw(std::span<const UCHAR> request, USHORT link);
