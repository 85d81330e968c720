// inet_addr: the dotted form a.b.c.d, each part decimal from 0 to 255.
#include <charconv>
#include <cstring>

#include "winsock.h"

DWORD inet_addr(const char* cp) {
  if (cp == nullptr) return INADDR_NONE;
  const char* text = cp;
  const char* end = cp + std::strlen(cp);
  DWORD address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text == end || *text != '.') return INADDR_NONE;
      ++text;
    }
    if (text == end || *text < '0' || *text > '9') return INADDR_NONE;
    unsigned value = 0;
    const auto [next, error] = std::from_chars(text, end, value);
    // The digit limit turns away padded parts such as 0001, whose value alone would pass.
    if (error != std::errc{} || value > 255 || next - text > 3) return INADDR_NONE;
    text = next;
    address = address << 8 | value;
  }
  if (text != end) return INADDR_NONE;
  return htonl(address);
}
