// Entity 10: what the rest of a connection's stack addresses for a LAPB or
// V.120 link. It binds the link record, passes set-up and release to the
// link machine, turns data requests into I frames and judges every received
// frame into an event of entity 7 or 8.
#pragma once

#include "buffer_descriptor.h"
#include "lapb_link.h"
#include "ntdef.h"

void LapbDispatchEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);

void LapbReceiveFrame(LapbLinkRecord& link, BufferDescriptor* buffer);

// Whether N(R) lies between V(A) and V(S), wrapping.
bool LapbCheckNr(const LapbLinkRecord& link, USHORT nr);
