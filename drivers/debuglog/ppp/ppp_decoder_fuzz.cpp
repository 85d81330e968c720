// Any bytes as a PPP frame on a B channel, decoded sent and received from a
// fresh decoder state: the decoder reads nothing past the frame (it lies in a
// heap block of exactly its size) and every line has its prefix.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoded_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<UCHAR> frame(data, data + size);
  DecodedLines decoded;
  decoded.Decode(frame, PPP_SENT, 1);
  decoded.Decode(frame, PPP_RECEIVED, 2);
  if (decoded.pieces.size() % 2 != 0) {
    std::fprintf(stderr, "a line without its prefix\n");
    std::abort();
  }
  return 0;
}
