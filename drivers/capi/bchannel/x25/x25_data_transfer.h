// Data transfer on a logical channel in flow-control-ready state: the send
// window, received data with its credit towards the user, RR and RNR, and
// the deferred acknowledgement.
#pragma once

#include "ntdef.h"
#include "x25_core.h"

// E <= P(R) <= V(S), modulo the channel's modulus.
bool X25CheckPr(const X25Channel& channel, UCHAR pr);
// (V(S) - E) mod modulus < send window.
bool X25WindowOpen(const X25Channel& channel);

// Sends what the window and the peer let go, each packet with the current
// P(S) and P(R).
void X25SendQueuedData();
// The current data packet received in state 8.
void X25DataReceived();
// A type-22 message: RR when an acknowledgement is still owed.
void X25AckCheck(X25Packet* message);
// A type-20 message: one received packet was delivered upward.
void X25CreditBack(X25Packet* message);
// Data from the user: queued on the current channel, sent as the window allows.
void X25QueueUserData();
