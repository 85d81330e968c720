// An incoming call offered to the listening applications, and the received
// elements of a call passed to the applications that hold it.
#pragma once

#include "ntdef.h"

struct L3CallRecord;
struct L3Descriptor;

// One record with state 2 and one PLCI reference for every application
// that listens on the call's controller for its CIP, each told with
// CONNECT_IND; true when at least one was.
bool OfferIncomingCall(L3CallRecord* call, const L3Descriptor* setup);
