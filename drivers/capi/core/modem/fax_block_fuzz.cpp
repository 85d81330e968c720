// A fax block from an application's B protocol: any bytes are read within
// the block, and every text the adapter keeps ends inside its array.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fax_adapter.h"

namespace {

template <std::size_t N>
void CheckEnds(const char (&text)[N]) {
  if (::strnlen(text, N) == N) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + FAX_BLOCK_HEADER) return 0;
  FaxBlock block{};
  block.length = data[0];
  block.rate = static_cast<USHORT>(data[1] | data[2] << 8);
  block.transmitLevel = static_cast<USHORT>(data[3] | data[4] << 8);
  std::memcpy(block.b3Config, data + 1 + FAX_BLOCK_HEADER,
              std::min<std::size_t>(size - 1 - FAX_BLOCK_HEADER, sizeof block.b3Config));
  const FaxParameters parameters = FaxParseBlock(block);
  CheckEnds(parameters.stationId);
  CheckEnds(parameters.headLine);
  CheckEnds(parameters.headerText);
  CheckEnds(parameters.pollingId);
  return 0;
}
