// The receive buffer descriptor that the channel drivers fill and the upper
// entities hand back. Its operations belong to the B-channel controller; the
// layout is here because the memory code builds descriptor tables.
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
