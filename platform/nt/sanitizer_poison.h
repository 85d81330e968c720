// Tells the address sanitizer which arena bytes must not be touched; does
// nothing in a build without it.
#pragma once

#include <cstddef>

#if SORVANT_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

namespace ntctl {

inline void PoisonBytes(const void* p, std::size_t len) {
#if SORVANT_SANITIZE
  __asan_poison_memory_region(p, len);
#else
  (void)p;
  (void)len;
#endif
}

inline void UnpoisonBytes(const void* p, std::size_t len) {
#if SORVANT_SANITIZE
  __asan_unpoison_memory_region(p, len);
#else
  (void)p;
  (void)len;
#endif
}

}  // namespace ntctl
