// Addresses that travel in 32-bit fields. They come from the low arenas;
// one that does not fit stops the machine instead of being cut short.
#pragma once

#include "ntdef.h"

ULONG PtrToUlongChecked(const void* p);

inline void* UlongToPtr(ULONG value) { return reinterpret_cast<void*>(static_cast<ULONG_PTR>(value)); }
