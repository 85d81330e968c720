// A device's bus memory mapped into system space.
#pragma once

#include "nt/cm_resource.h"
#include "ntdef.h"

// The bus address translated as memory space of that bus and `length`
// bytes from it mapped, not cached; null when either step fails.
PVOID MapBusAddress(INTERFACE_TYPE interfaceType, ULONG busNumber, ULONG busAddress, ULONG length);
