// What the decoders keep between frames and share while they print: the
// column-header counters of layer 2, PPP and IP, the layer-3 decoder
// detail, and the line and scratch buffers. The server holds one context
// and uses it only while it owns the output channel; every line leaves
// through the context's sink.
#pragma once

#include <array>
#include <cstdint>

namespace dchmon {

// Where finished lines go: the output channel in the server, a list in
// tests and tools.
class LineSink {
 public:
  virtual void Line(const char* text) = 0;

 protected:
  ~LineSink() = default;
};

// Layer-3 decoder detail.
inline constexpr std::uint8_t DETAIL_SUMMARY = 0;
inline constexpr std::uint8_t DETAIL_COMPLETE = 1;
inline constexpr std::uint8_t DETAIL_EXTENDED = 2;

class DecoderContext {
 public:
  explicit DecoderContext(LineSink& sink) : sink_(sink) {}
  DecoderContext(const DecoderContext&) = delete;
  DecoderContext& operator=(const DecoderContext&) = delete;

  // Formats one line into the line buffer and sends it.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Formats a value text into the scratch buffer; it stays valid until the
  // next call.
  const char* Scratch(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Lines until the layer-2 column header is due again; it comes back once
  // this has run down to 0 or below, also in the middle of a count.
  std::int8_t layer2HeaderCountdown = 0;
  // PPP frames and IP packets until their column headers are due (at 0).
  std::uint8_t pppHeaderCountdown = 0;
  std::uint8_t ipHeaderCountdown = 0;
  std::uint8_t detail = DETAIL_SUMMARY;

 private:
  LineSink& sink_;
  // Every line and value text fits: the longest is a PPP line with its
  // 91-character option text.
  std::array<char, 256> line_{};
  std::array<char, 256> scratch_{};
};

}  // namespace dchmon
