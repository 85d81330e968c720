// The formatter's writer into a caller's buffer: it never writes past the
// buffer and always leaves room for the closing NUL.
#pragma once

#include <span>
#include <string_view>

#include "ntdef.h"

class BoundedOutput {
 public:
  explicit BoundedOutput(std::span<char> buffer) : buffer(buffer) {}

  bool Full() const { return buffer.empty() || used == buffer.size() - 1; }

  void Put(char c) {
    if (!Full()) buffer[used++] = c;
  }

  void Put(std::string_view text) {
    for (char c : text) {
      if (Full()) return;
      buffer[used++] = c;
    }
  }

  void PutRepeated(char c, ULONG count) {
    for (; count > 0 && !Full(); --count) buffer[used++] = c;
  }

  // Closes the text with its NUL and answers the number of characters before
  // it. An empty buffer has no room even for the NUL and takes nothing.
  ULONG Close() {
    if (buffer.empty()) return 0;
    buffer[used] = '\0';
    return static_cast<ULONG>(used);
  }

 private:
  std::span<char> buffer;
  std::size_t used = 0;
};
