// The procedures the data-link machine's actions share.
#pragma once

#include "lapd_link.h"

void L2ClearExceptions(LapdLink& link);
void L2Establish(LapdLink& link);
void L2TransmitEnquiry(LapdLink& link);
void L2EnquiryResponse(LapdLink& link);
// Frees the acknowledged I frames from V(A) to N(R) - 1 and sets V(A) = N(R).
void L2AckUpToNr(LapdLink& link);
void L2ProcessNr(LapdLink& link);
void L2KickTransmit(LapdLink& link);
void L2InvokeRetransmission(LapdLink& link);
void L2RetransmitLast(LapdLink& link);
void L2NotifyTerminalInit(LapdLink& link);
// Starts the release delay when nothing holds the link, stops it otherwise.
void L2UpdateReleaseDelay(LapdLink& link);
void L2SendIFrames(LapdLink& link);
void L2ReceiveIFrame(LapdLink& link, const struct LapdFrameView& frame);
// Whether the line runs a North American protocol (two TEIs, SPIDs).
bool L2NorthAmerican(const LapdLink& link);
