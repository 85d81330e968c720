// Frames from the line through the judgement a link makes of them, on both
// sides of the C/R convention and with every receive status.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lapd_frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const USHORT status = data[0] & 0x1F;
  // An exact-size copy, so that a read past the frame is caught.
  const std::vector<UCHAR> frame(data + 1, data + size);
  const auto length = static_cast<USHORT>(frame.size() > 0xFFFF ? 0xFFFF : frame.size());
  for (const bool networkSide : {false, true}) {
    const LapdReceived received = LapdClassifyFrame(frame.data(), length, status, networkSide);
    if (received.kind == LapdFrameKind::TeiManagement) {
      TeiClassifyFrame(frame.data(), length, networkSide);
    }
  }
  return 0;
}
