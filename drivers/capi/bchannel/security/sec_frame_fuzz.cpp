// Frames from the peer through the frame and element parser, as an
// initiator and a responder with every combination of the own flags that
// change the elements required.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sec_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the frame is caught.
  const std::vector<UCHAR> frame(data, data + size);
  const auto length = static_cast<USHORT>(frame.size() > 0xFFFF ? 0xFFFF : frame.size());
  for (unsigned flags = 0; flags < 16; ++flags) {
    SecurityParams own{};
    SecurityParams peer{};
    std::vector<UCHAR> peerCertificate(SEC_MAX_CERTIFICATE);
    own.challengeRequest = (flags & 1) != 0 ? 4 : 0;
    own.encrypt = (flags & 2) != 0 ? 8 : 0;
    own.control.newKey = (flags & 4) != 0 ? 1 : 0;
    const SecReceiver receiver{&own, &peer, peerCertificate.data(), static_cast<BOOLEAN>((flags & 8) != 0)};
    const SecParsedFrame parsed = SecParseFrame(receiver, frame.data(), length);
    if (parsed.event > SEC_EV_FRAME_ERROR || parsed.padCount > 7) __builtin_trap();
    if (peer.certificate.length > SEC_MAX_CERTIFICATE || peer.challenge.length > SEC_MAX_NUMBER_OCTETS ||
        peer.textLength > SEC_MAX_TEXT)
      __builtin_trap();
  }
  return 0;
}
