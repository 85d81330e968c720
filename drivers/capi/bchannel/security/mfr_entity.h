// Entity 21, the manufacturer entity of a secured X.75 stack: it carries
// the maker block in the link's XID exchange and passes everything else
// between the NCCI entity above and the security layer below.
#pragma once

#include "ntdef.h"

struct NcciRecord;

// 256 bytes where addresses take 4 bytes: the blocks it holds are mostly
// pointers, so the heap grows with them.
inline constexpr USHORT MFR_HEAP_SIZE = 256 * sizeof(void*) / 4;

void MfrEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);

// The 256-byte heap of the connection's B channel: the maker blocks and the
// XID information the link hands up come from it.
void* MfrChannelHeap(NcciRecord* connection);
