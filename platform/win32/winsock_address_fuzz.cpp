// inet_addr on any text: a dotted address parses back to the same text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "winsock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const DWORD address = inet_addr(text.c_str());
  if (address == INADDR_NONE) return 0;
  const DWORD host = ntohl(address);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF);
  // Leading zeros are the one way two texts name the same address.
  if (text.find(".0") == std::string::npos && text[0] != '0' && text != printed) __builtin_trap();
  return 0;
}
