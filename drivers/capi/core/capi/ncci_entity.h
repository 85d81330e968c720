// Entity 12, the top of every connection's stack: turns the stack's
// B-channel primitives into CAPI indications and confirmations.
#pragma once

#include "capi_params.h"
#include "ncci.h"
#include "ntdef.h"

void NcciEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data);

// The B3 connection ends: DISCONNECT_B3_IND (unless it was sent already or
// the application is going) and the pending send blocks are freed. A null
// block carries reason 0 and no NCPI.
void NcciDisconnectInd(NcciCapiRecord* capi, const InfoBlock* block);
