// The receive buffer descriptor that the channel drivers fill and the upper
// entities hand back, and its operations on a table of them. Callers inside
// SyncCall or the interrupt service call them directly, others through the
// Sync* wrappers: the tables are shared with the interrupt service.
#pragma once

#include "ntdef.h"

struct NcciRecord;

inline constexpr USHORT BUFFER_IN_USE = 0x0001;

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

// The first descriptor in use, owned by `owner`, with that data handle.
BufferDescriptor* BufferFindByHandle(BufferDescriptor* table, USHORT count, NcciRecord* owner, USHORT handle);

// Frees every descriptor in use that `owner` holds.
void BufferFreeOwner(NcciRecord* owner, BufferDescriptor* table, USHORT count);
