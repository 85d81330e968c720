/*
 * Sorts an octet into a kind, prints it, and for a shift also changes the caller's codeset state.
 * The heading line depends on the decoder detail, while the shift and congestion lines and the
 * state change do not. The codeset and reset flag are references to state the caller keeps between
 * elements, so elements have to be passed in message order.
 */
#include "single_octet_element.h"

#include "lines/line_primitives.h"

namespace dchmon {
namespace {

constexpr std::uint8_t KIND_SHIFT = 0x90;
constexpr std::uint8_t KIND_CONGESTION = 0xB0;
constexpr std::uint8_t NON_LOCKING = 0x08;

struct SingleOctetKind {
  const char* name;
  std::uint8_t mask;
};

SingleOctetKind KindOf(std::uint8_t value) {
  switch (value & 0xF0) {
    case 0x80:
      return {"Reserved", 0xF0};
    case KIND_SHIFT:
      return {"Shift", 0xF0};
    case KIND_CONGESTION:
      return {"Congestion level", 0xF0};
    case 0xD0:
      return {"Repeat indicator", 0xF0};
    default:
      break;
  }
  // These two kinds are told apart by the whole octet, hence the 0xFF mask; 0xA2 falls through to
  // "Unknown".
  if (value == 0xA0) return {"More data", 0xFF};
  if (value == 0xA1) return {"Sending complete", 0xFF};
  return {"Unknown", 0xFF};
}

const char* CodesetText(std::uint8_t codeset) {
  switch (codeset) {
    case 0:
      return "0 initially active";
    case 5:
      return "5 national use";
    case 6:
      return "6 local net (publ./priv.)";
    case 7:
      return "7 user specific";
    default:
      return "Reserved";
  }
}

const char* CongestionText(std::uint8_t level) {
  if (level == 0) return "Receiver ready";
  if (level == 15) return "Receiver not ready";
  return "???";
}

}  // namespace

void DecodeSingleOctetIe(DecoderContext& context, std::uint8_t value, std::uint8_t& codeset, bool& resetFlag) {
  const SingleOctetKind kind = KindOf(value);
  const bool shift = (value & 0xF0) == KIND_SHIFT;
  if (context.detail == DETAIL_COMPLETE) {
    PrintField(context, value, kind.mask, 1, "INFORMATION ELEMENT", kind.name);
  } else if (context.detail == DETAIL_EXTENDED) {
    PrintField(context, value, kind.mask, 0, kind.name, shift ? context.Scratch("Codeset %d", value & 7) : "");
  }
  if (shift) {
    // The state must change even when no heading was printed. For example, 0x9D selects codeset 5
    // non-locking and 0x95 selects codeset 5 locking.
    codeset = value & 7;
    if ((value & NON_LOCKING) != 0) {
      PrintField(context, value, 0x08, 0, "Shift Type", "Non locking");
    } else {
      // Only a locking shift clears the flag; a non-locking one leaves it as the caller had it.
      resetFlag = false;
      PrintField(context, value, 0x08, 0, "Shift Type", "Locking");
    }
    PrintField(context, value, 0x07, 0, "Codeset", CodesetText(codeset));
  } else if ((value & 0xF0) == KIND_CONGESTION) {
    PrintField(context, value, 0x0F, 0, "Congestion level", CongestionText(value & 0x0F));
  }
}

}  // namespace dchmon
