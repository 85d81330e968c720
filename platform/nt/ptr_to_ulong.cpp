/*
 * Narrows a pointer to 32 bits and stops the program rather than drop high address bits.
 */
#include "basetsd.h"
#include "ntctl/fatal.h"

ULONG PtrToUlongChecked(const void* p) {
  const auto address = reinterpret_cast<ULONG_PTR>(p);
  NT_ASSERT_MSG(address <= 0xFFFFFFFFu, "PtrToUlongChecked(%p): the address does not fit in 32 bits", p);
  return static_cast<ULONG>(address);
}
