// Memory-space registers: a bus access inside a mapped I/O-space window, a
// plain volatile access anywhere else.
#include "bus_routing.h"
#include "io_space_window.h"
#include "nt/hal.h"

namespace {

// The caller's routine name travels with the lookup so that a stop can name the HAL call behind
// it.
template <typename T>
T ReadRegister(volatile T* address, const char* caller) {
  // The lookup gets the full width of T, so it judges the whole access and not just its first
  // byte.
  if (auto physical = hal::PhysicalOfRegister(address, sizeof(T), caller)) {
    // The routed value is narrowed back to the register's width.
    return static_cast<T>(hal::RouteMemoryRead(*physical, sizeof(T)));
  }
  return *address;
}

template <typename T>
void WriteRegister(volatile T* address, T value, const char* caller) {
  // A routed write returns before the plain store below: a mapped window address faults when it is
  // dereferenced directly, so falling through would crash.
  if (auto physical = hal::PhysicalOfRegister(address, sizeof(T), caller)) {
    hal::RouteMemoryWrite(*physical, sizeof(T), value);
    return;
  }
  *address = value;
}

}  // namespace

UCHAR READ_REGISTER_UCHAR(PUCHAR Register) { return ReadRegister<UCHAR>(Register, "READ_REGISTER_UCHAR"); }
USHORT READ_REGISTER_USHORT(PUSHORT Register) { return ReadRegister<USHORT>(Register, "READ_REGISTER_USHORT"); }
ULONG READ_REGISTER_ULONG(PULONG Register) { return ReadRegister<ULONG>(Register, "READ_REGISTER_ULONG"); }

void WRITE_REGISTER_UCHAR(PUCHAR Register, UCHAR Value) {
  WriteRegister<UCHAR>(Register, Value, "WRITE_REGISTER_UCHAR");
}
void WRITE_REGISTER_USHORT(PUSHORT Register, USHORT Value) {
  WriteRegister<USHORT>(Register, Value, "WRITE_REGISTER_USHORT");
}
void WRITE_REGISTER_ULONG(PULONG Register, ULONG Value) {
  WriteRegister<ULONG>(Register, Value, "WRITE_REGISTER_ULONG");
}
