// Entity 11: a connection's X.25 packet layer in its stack. It turns the
// B-channel primitives from the NCCI entity above and from layer 2 below
// into messages for the core's user and link rings (entity 13).
#pragma once

#include "ntdef.h"

struct NcciRecord;

void X25Entity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);
