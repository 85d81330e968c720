// Byte accesses to the board's I/O ports through the HAL.
#pragma once

#include "nt/hal.h"
#include "ntdef.h"

inline PUCHAR PortAddress(USHORT port) { return reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)); }

inline UCHAR InPort(USHORT port) { return READ_PORT_UCHAR(PortAddress(port)); }

inline void OutPort(USHORT port, UCHAR value) { WRITE_PORT_UCHAR(PortAddress(port), value); }

// FIFO blocks move through the data port with one string instruction.
inline void InPortBlock(USHORT port, PUCHAR buffer, USHORT count) {
  READ_PORT_BUFFER_UCHAR(PortAddress(port), buffer, count);
}

inline void OutPortBlock(USHORT port, PUCHAR buffer, USHORT count) {
  WRITE_PORT_BUFFER_UCHAR(PortAddress(port), buffer, count);
}
