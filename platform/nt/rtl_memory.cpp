/*
 * Counts the leading bytes two buffers share; a result equal to Length means no difference.
 */
#include <algorithm>

#include "nt/rtl.h"

SIZE_T RtlCompareMemory(const void* Source1, const void* Source2, SIZE_T Length) {
  const auto* a = static_cast<const UCHAR*>(Source1);
  const auto* b = static_cast<const UCHAR*>(Source2);
  return static_cast<SIZE_T>(std::mismatch(a, a + Length, b).first - a);
}
