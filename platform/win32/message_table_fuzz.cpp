// Any bytes as a message table: each id is found, missing or refused, and
// nothing is read outside the bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "win32/message_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<BYTE> bytes(data, data + size);
  std::string text;
  for (DWORD id : {0u, 1u, 2u, 5u, 0x20000064u, 0xFFFFFFFFu}) win32::FindMessageText(bytes, id, text);
  return 0;
}
