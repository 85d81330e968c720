// Capture files of every kind the reader tells apart.
#include <cstddef>
#include <cstdint>

#include "capture_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dchmon::ReadCapture(std::span<const std::uint8_t>(data, size));
  return 0;
}
