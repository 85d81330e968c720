// One of the decoder's text buffers (the detail of a PPP line, the text of one
// option): every text appended is cut so that it fits with its NUL.
#pragma once

#include <array>

#include "frame_reader.h"
#include "ntdef.h"

class DecoderText {
 public:
  static constexpr ULONG Capacity = 200;

  void Clear() {
    length = 0;
    text[0] = '\0';
  }

  const char* Text() const { return text.data(); }
  ULONG Length() const { return length; }

  void Append(const char* piece);
  void AppendFormat(const char* format, ...);
  // Bytes of a frame taken as characters, up to the first NUL among them.
  void AppendBytes(FrameReader bytes);

 private:
  std::array<char, Capacity> text{};
  ULONG length = 0;
};
