// The receive buffer descriptor that the channel drivers fill and the upper
// entities hand back, and its operations on a table of them. Callers inside
// SyncCall or the interrupt service call them directly, others through the
// Sync* wrappers: the tables are shared with the interrupt service.
#pragma once

#include "ntdef.h"

struct NcciRecord;

inline constexpr USHORT BUFFER_IN_USE = 0x0001;
// The data handle is the one the receiver was given with the data; until
// then the handle word is left from the descriptor's earlier use.
inline constexpr USHORT BUFFER_HANDED_OUT = 0x0002;

struct BufferDescriptor {
  USHORT flags;
  NcciRecord* owner;
  UCHAR* current;  // start of the unread data
  USHORT length;
  USHORT work1;
  UCHAR* buffer;  // fixed when the table is made
  USHORT capacity;
  USHORT handle;  // the DATA_B3 data handle
  USHORT work2;
  ULONG work3;
};

// The first free descriptor of the table, taken for `owner` with length and
// work words cleared; null when all are in use. The table's small spare
// descriptor comes last, so it is taken only when all others are in use.
BufferDescriptor* BufferAlloc(NcciRecord* owner, BufferDescriptor* table, USHORT count);

// Null is ignored. The other fields keep their values until the next
// allocation.
void BufferFree(BufferDescriptor* descriptor);

// The descriptor's data goes to its receiver under `handle`.
void BufferHandOut(BufferDescriptor* descriptor, USHORT handle);

// The first descriptor in use, owned by `owner`, handed out with that data
// handle. A descriptor still being filled never matches: its handle word is
// stale, and freeing it would let the channel fill a buffer that is free.
BufferDescriptor* BufferFindByHandle(BufferDescriptor* table, USHORT count, NcciRecord* owner, USHORT handle);

// Frees every descriptor in use that `owner` holds.
void BufferFreeOwner(NcciRecord* owner, BufferDescriptor* table, USHORT count);
