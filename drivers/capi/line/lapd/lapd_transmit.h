// What a link hands layer 1: frames to send, receive addresses, activation
// requests. A frame that cannot be had from the stack pool is not sent and
// not reported; the protocol timers recover.
#pragma once

#include "lapd_link.h"

void L2SendUFrame(LapdLink& link, UCHAR modifier, bool command, USHORT pf);
// With N(R) = V(R).
void L2SendSFrame(LapdLink& link, UCHAR control, bool command, USHORT pf);
// Without a message nothing is sent. The message takes N(S) and is marked
// sent before the frame is built.
void L2SendIFrame(LapdLink& link, DlMessage* message, USHORT ns, USHORT nr, USHORT p);
void L2SendUiFrame(LapdLink& link, const DlMessage* message);
void TeiSendFrame(LapdLink& link, UCHAR type, USHORT ri, UCHAR ai);

// Adds or removes one receive address at layer 1.
void L2PostAddress(LapdLink& link, USHORT sapi, USHORT tei, bool add);
// The TEI is the link's: its SAPI leaves 63 for 0 on the first one.
void TeiRegisterAddress(LapdLink& link);
void TeiUnregisterAddress(LapdLink& link);

void L2RequestActivation(LapdLink& link);
// Layer 1 drops the link's frames still waiting for transmission.
void L2DiscardQueuedFrames(LapdLink& link);
