// Port I/O: each call is one access on the bus, in program order.
#include <cstdint>

#include "bus_routing.h"
#include "nt/hal.h"
#include "ntctl/fatal.h"

namespace {

// The pointer only carries a number and is never dereferenced. The range check comes before the
// narrowing cast, which would otherwise turn 0x10000 into port 0.
USHORT PortNumber(const volatile void* port, const char* caller) {
  const auto number = reinterpret_cast<std::uintptr_t>(port);
  NT_ASSERT_MSG(number <= 0xFFFF, "%s(%p): a port number is 16 bits", caller, const_cast<const void*>(port));
  return static_cast<USHORT>(number);
}

// No code of the system uses wider port accesses; one that appears is a
// fault to find, not a path to simulate.
[[noreturn]] void WidePortAccess(const volatile void* port, const char* caller) {
  ntctl::Fatal("%s(%p): ports are read and written a byte at a time on this machine", caller,
               const_cast<const void*>(port));
}

}  // namespace

// The 1 is the access width in bytes; the routed value comes back as a ULONG-sized result and is
// cut to that byte.
UCHAR READ_PORT_UCHAR(PUCHAR Port) {
  return static_cast<UCHAR>(hal::RoutePortRead(PortNumber(Port, "READ_PORT_UCHAR"), 1));
}

void WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value) {
  hal::RoutePortWrite(PortNumber(Port, "WRITE_PORT_UCHAR"), 1, Value);
}

void READ_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count) {
  // The number is checked once, before the loop, so a bad port stops even when Count is 0. With a
  // good port, a Count of 0 makes no access and leaves Buffer alone.
  const USHORT port = PortNumber(Port, "READ_PORT_BUFFER_UCHAR");
  for (ULONG i = 0; i < Count; i++) Buffer[i] = static_cast<UCHAR>(hal::RoutePortRead(port, 1));
}

void WRITE_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count) {
  const USHORT port = PortNumber(Port, "WRITE_PORT_BUFFER_UCHAR");
  // Only the buffer index advances; the port stays fixed, so the device receives the bytes in
  // buffer order through one register.
  for (ULONG i = 0; i < Count; i++) hal::RoutePortWrite(port, 1, Buffer[i]);
}

// WidePortAccess never returns, so the functions with a result need no return statement. The
// buffer forms stop before looking at Buffer or Count, even for an empty transfer.
USHORT READ_PORT_USHORT(PUSHORT Port) { WidePortAccess(Port, "READ_PORT_USHORT"); }
ULONG READ_PORT_ULONG(PULONG Port) { WidePortAccess(Port, "READ_PORT_ULONG"); }
void WRITE_PORT_USHORT(PUSHORT Port, USHORT) { WidePortAccess(Port, "WRITE_PORT_USHORT"); }
void WRITE_PORT_ULONG(PULONG Port, ULONG) { WidePortAccess(Port, "WRITE_PORT_ULONG"); }
void READ_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT, ULONG) { WidePortAccess(Port, "READ_PORT_BUFFER_USHORT"); }
void READ_PORT_BUFFER_ULONG(PULONG Port, PULONG, ULONG) { WidePortAccess(Port, "READ_PORT_BUFFER_ULONG"); }
void WRITE_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT, ULONG) { WidePortAccess(Port, "WRITE_PORT_BUFFER_USHORT"); }
void WRITE_PORT_BUFFER_ULONG(PULONG Port, PULONG, ULONG) { WidePortAccess(Port, "WRITE_PORT_BUFFER_ULONG"); }
