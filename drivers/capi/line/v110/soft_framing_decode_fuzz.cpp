// Raw B-channel octets from the line through the V.110 sync hunter and
// character assembly, handed over in loads of varying size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "soft_framing_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SoftFramingState state{};
  SoftFramingInit(state, 256, 32);
  const size_t load = 1 + data[0] % 64;
  for (size_t at = 1; at < size; at += load) {
    const auto count = static_cast<USHORT>(size - at < load ? size - at : load);
    // Exact-size buffers, so that a write or read past them is caught.
    const std::vector<UCHAR> raw(data + at, data + at + count);
    std::vector<UCHAR> out(count + SOFT_FRAMING_PENDING);
    const USHORT n = SoftFramingDecode(raw.data(), out.data(), count, state);
    if (n > out.size() || state.pendingCount > SOFT_FRAMING_PENDING) __builtin_trap();
  }
  return 0;
}
