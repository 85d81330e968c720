#include "ppp_packet.h"

namespace {

constexpr USHORT SMALLEST_LENGTH_WITH_OPTIONS = 5;
constexpr USHORT LARGEST_LENGTH_WITH_OPTIONS = 250;
constexpr ULONG DETAIL_FULL = 100;

}  // namespace

void DecodeOptions(const PppPacket& packet, OptionText text, PppDecoderState& state) {
  if (!packet.lengthField || *packet.lengthField < SMALLEST_LENGTH_WITH_OPTIONS ||
      *packet.lengthField > LARGEST_LENGTH_WITH_OPTIONS) {
    return;
  }
  // The length field counts code, identifier and length before the options;
  // the frame's own end cuts a length field that claims more.
  const FrameReader options = packet.bytes.Sub(6, *packet.lengthField - 4U);
  ULONG offset = 0;
  while (state.detail.Length() < DETAIL_FULL) {
    const auto type = options.U8(offset);
    const auto length = options.U8(offset + 1);
    if (!type || !length || *length > options.Size() - offset) return;
    const PppOption option{*type, *length,
                           *length < 2 ? FrameReader() : options.Sub(offset + 2, *length - 2U)};
    state.scratch.Clear();
    if (!text(option, state.scratch)) {
      state.scratch.AppendFormat("?o%02X ", ULONG{*type});
    }
    state.detail.Append(state.scratch.Text());
    // An option shorter than its own header cannot say where the next starts.
    if (*length < 2) return;
    offset += *length;
  }
}
