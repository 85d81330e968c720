// Options of the bandwidth allocation control protocol.
#include "ppp_packet.h"

namespace {

constexpr UCHAR FAVORED_PEER = 1;

}  // namespace

bool BacpOptionText(const PppOption& option, DecoderText& text) {
  if (option.type != FAVORED_PEER) return false;
  // The length counts the type and length bytes, so 6 leaves the four data bytes read below. A
  // favored peer option of another length adds no text but still counts as known.
  if (option.length == 6) {
    const FrameReader& data = option.data;
    text.AppendFormat("FAVR=%02x%02x%02x%02x", ULONG{*data.U8(0)}, ULONG{*data.U8(1)},
                      ULONG{*data.U8(2)}, ULONG{*data.U8(3)});
  }
  return true;
}
