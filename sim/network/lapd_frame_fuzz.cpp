// Any bytes as a D-channel frame reaching the exchange: decoded or refused
// with a named error, a decoded frame encodes back to the same bytes, a TEI
// management message in it likewise, and the trace describes it either way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "frame_trace.h"
#include "lapd_frame.h"
#include "tei_management.h"

namespace {

using sim::network::FrameType;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  sim::network::DescribeFrame(bytes, true);
  sim::network::DescribeFrame(bytes, false);
  const sim::network::LapdDecoded decoded = sim::network::DecodeLapdFrame(bytes);
  if (!decoded.frame) {
    Require(decoded.error != sim::network::LapdError::None, "a refused frame without an error");
    return 0;
  }
  Require(decoded.error == sim::network::LapdError::None, "a decoded frame with an error");
  Require(decoded.frame->info.size() <= sim::network::LAPD_N201, "an information field longer than N201");
  Require(sim::network::EncodeLapdFrame(*decoded.frame) == bytes, "the frame does not encode back to its bytes");
  if (decoded.frame->sapi == sim::network::SAPI_TEI_MANAGEMENT && decoded.frame->type == FrameType::UI) {
    if (auto message = sim::network::DecodeTeiManagement(decoded.frame->info)) {
      Require(!message->ai.empty(), "a TEI management message without action indicator");
      Require(sim::network::EncodeTeiManagement(*message) == decoded.frame->info,
              "the TEI management message does not encode back to its bytes");
    }
  }
  return 0;
}
