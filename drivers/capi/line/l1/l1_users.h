// Layer 1's users (the LAPD links) and their receive addresses: who is told
// of activation changes and an empty transmit queue, and who gets a copy of
// each received frame. All of it runs inside SyncCall.
#pragma once

#include "d_frame.h"
#include "l1_instance.h"
#include "ntdef.h"

inline constexpr USHORT L1_ANY = 0xFFFF;  // an address's SAPI or TEI matching every value

// Register: the first free slot takes the user and its context. Unregister:
// the first slot of the user is freed. A full table or an unknown user
// changes nothing; a user registered twice holds two slots.
void L1RegisterUser(L1Instance* layer1, USHORT user, bool add);

// Add: the first free entry takes the address. Remove: the first entry equal
// to it is freed. The record goes back to the stack pool in every case.
void L1SetAddress(L1Instance* layer1, bool add, LinkAddress* address);

// The trace user, then every user in slot order: L1_ACTIVATED or
// L1_DEACTIVATED.
void L1Indicate(L1Instance* layer1, USHORT code);

// Every user: the transmit queue has run empty.
void L1NotifyQueueEmpty(L1Instance* layer1);

// A frame the interrupt service gathered: traced, and a copy of its own to
// the user of every matching address, whatever its status. The frame and its
// octets go back to the stack pool.
void L1ReceivedFrame(L1Instance* layer1, DFrameRx* frame);
