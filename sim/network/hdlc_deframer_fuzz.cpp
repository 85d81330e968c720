// Octets of a B channel as a terminal sends them: any stream yields frames
// no longer than itself, never a read beyond it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hdlc_deframer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::network::HdlcDeframer deframer;
  std::vector<sim::network::HdlcFrame> frames;
  // Split in two, as octets reach the network a few at a time.
  std::size_t half = size / 2;
  deframer.Push(std::span<const std::uint8_t>(data, half), frames);
  deframer.Push(std::span<const std::uint8_t>(data + half, size - half), frames);
  std::size_t octets = 0;
  for (const auto& frame : frames) octets += frame.octets.size();
  if (octets > size) __builtin_trap();
  return 0;
}
