// Pool memory of a driver built on the framework: every object made with new
// and every copy of a name takes the tag "Ddk ".
#pragma once

#include <cstddef>

#include "nt/ex.h"

inline constexpr ULONG kFrameworkPoolTag = MakePoolTag("Ddk ");

// Objects made with new come from non-paged pool. A failed allocation gives
// a null pointer (new-expressions check it), never an exception, since none
// may leave a kernel module.
class CPoolObject {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;
  // Construction in memory that someone else owns (a device extension).
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}
};

// A copy of a counted wide string in paged pool, with room for its maximum
// length. FALSE when the pool has no memory; the copy is then empty.
BOOLEAN CopyUnicodeString(UNICODE_STRING& copy, const UNICODE_STRING& source);
void FreeUnicodeString(UNICODE_STRING& copy);
