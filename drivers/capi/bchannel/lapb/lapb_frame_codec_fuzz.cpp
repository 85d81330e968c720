// Frames from the B channel through the judgement a link makes of them, for
// X.75 and V.120, modulus 8 and 128, both roles, with and without XID.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lapb_frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the frame is caught.
  const std::vector<UCHAR> frame(data, data + size);
  const auto length = static_cast<USHORT>(frame.size() > 0xFFFF ? 0xFFFF : frame.size());
  for (const USHORT b2 : {B2_X75, B2_V120}) {
    for (const USHORT modulus : {8, 128}) {
      LapbLinkRecord link{};
      LapbLinkConfigure(link, b2, 0x03, 0x01, modulus, 7, 7);
      for (const USHORT originator : {0, 1}) {
        link.originator = originator;
        for (const bool xid : {false, true}) {
          const LapbReceivedFrame received = LapbClassifyFrame(link, frame.data(), length, xid);
          if (received.kind == LapbFrameKind::I && received.lengthOk && received.infoOffset > length) {
            __builtin_trap();
          }
        }
      }
    }
  }
  return 0;
}
