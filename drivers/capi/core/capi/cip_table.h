// The CIP table: CAPI's CIP values and the Q.931 bearer capability and
// high layer compatibility elements that stand for them, both ways.
#pragma once

#include "capi_params.h"
#include "ntdef.h"

// The line's CodingLaw value of a µ-law line.
inline constexpr ULONG CODING_LAW_MU = 2;

// The table as delivered again (A-law); for tests and a fresh start.
void CipTableReset();

// In every entry, the BC byte at `index` that equals `from` becomes `to`.
void CipTableInit(USHORT index, UCHAR from, UCHAR to);

// CIP 0 changes nothing. Otherwise an empty BC or HLC ref is pointed at the
// first entry of that CIP; 0x3009 when there is none.
USHORT CipToBearer(USHORT cip, StructRef* bc, StructRef* hlc);

// The CIP of the last entry that matches, 0 when none; *mask is set to bit
// (CIP & 31) of every matching entry.
USHORT BearerToCip(const UCHAR* bc, USHORT bcLength, const UCHAR* hlc, USHORT hlcLength, ULONG* mask);
