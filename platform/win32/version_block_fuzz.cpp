// Version information from a module file: any bytes, any of the paths the
// programs ask for.
#include <cstddef>
#include <cstdint>
#include <span>

#include "win32/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const BYTE> bytes(data, size);
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904b0\\LegalCopyright"}) {
    if (const auto value = win32::FindVersionValue(bytes, path)) {
      const std::size_t end = value->Offset + (value->Text ? 2 * value->Length : value->Length);
      if (end > size) __builtin_trap();
    }
  }
  return 0;
}
