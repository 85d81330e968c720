// A line's socket stream as a peer sends it: every byte sequence yields
// whole messages that encode back to the same bytes, or std::invalid_argument.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "line_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::line::LineMessageReader reader;
  const std::span<const std::uint8_t> input(data, size);
  // Cut the stream in two where its first byte says, to reach the reassembly.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  reader.Append(input.first(cut));
  std::size_t consumed = 0;
  try {
    for (std::span<const std::uint8_t> piece : {input.subspan(cut), std::span<const std::uint8_t>()}) {
      reader.Append(piece);
      while (auto message = reader.Next()) {
        const auto bytes = sim::line::EncodeLineMessage(*message);
        if (consumed + bytes.size() > size || !std::equal(bytes.begin(), bytes.end(), data + consumed)) std::abort();
        consumed += bytes.size();
      }
    }
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
