// Bitmaps and icons from a module's resources: any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const BYTE> bytes(data, size);
  for (const auto& image : {ui::ParseDib(bytes), ui::ParseDib(bytes, true), ui::ParseIconFile(bytes)}) {
    if (image && image->pixels.size() != static_cast<std::size_t>(image->width) * image->height) __builtin_trap();
  }
  return 0;
}
