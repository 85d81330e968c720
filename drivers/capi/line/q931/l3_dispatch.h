// Routing a received message to the call record it belongs to, answers for
// a call reference no record knows, and the acceptance of an incoming SETUP.
#pragma once

#include "ntdef.h"

struct L3CallRecord;
struct L3Descriptor;

// Offers the message to the controller's records of its link, in instance
// order, then answers what none took. `call` is the receiving instance's.
void L3DispatchMessage(L3Descriptor* descriptor, L3CallRecord* call);

// Offers the message to one record; sets the handled flag when taken.
void L3CheckMessage(L3Descriptor* descriptor, L3CallRecord* call);

// A SETUP for a free record: taken, checked, offered to the applications or
// refused. True when the record dealt with it.
bool L3IncomingSetup(L3Descriptor* descriptor, L3CallRecord* call);
// Whether this line takes the call; on success the record holds the
// offered call with its network PLCI.
bool L3SetupTakeCall(L3Descriptor* descriptor, L3CallRecord* call);
// The cause that refuses the SETUP, 0 when it is acceptable.
USHORT L3CheckSetupIes(L3CallRecord* call, L3Descriptor* descriptor);
