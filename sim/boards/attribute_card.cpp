#include "attribute_card.h"

namespace sim {
namespace {

constexpr USHORT kPorts = 8;
constexpr int ADDRESS = 0;  // write: address latch; read: card interrupt status
constexpr int POWER = 1;    // write: chips on (1) or off (0); read: acknowledge card events
constexpr int ISAC_DATA = 4;
constexpr int HSCX_DATA = 6;
constexpr int CARD_STATUS = 7;
constexpr UCHAR STATUS_CHIPS = 0x04;
constexpr UCHAR COR_SRESET = 0x80;
constexpr UCHAR COR_INDEX = 0x3F;
constexpr ULONG kCisEnd = 0x400;

}  // namespace

AttributeCard::AttributeCard(const BoardConfig& config, Scheduler& clock, BoardHost& host)
    : Board(config, clock, host, IsacS::kFifoBlock) {
  ApplyChipReset();
}

bool AttributeCard::FunctionEnabled() const {
  return (cor_ & COR_SRESET) == 0 && (cor_ & COR_INDEX) != 0;
}

bool AttributeCard::ChipsPowered() const {
  std::lock_guard guard(Mutex());
  return chipsOn_;
}

bool AttributeCard::ChipsHeld() const { return !FunctionEnabled() || !chipsOn_; }

bool AttributeCard::LineLevel() const { return FunctionEnabled() && (ccsr_ & CCSR_INTR) != 0; }

// The card keeps its I/O window claimed at its base; it answers there only
// while the function is enabled.
Board::Placement AttributeCard::WantedPlacement() const {
  Placement placement;
  placement.ports.push_back({config_.ioBase, kPorts});
  placement.memory = std::make_pair(ULONGLONG{config_.attributeMemory}, ULONGLONG{kAttributeSize});
  return placement;
}

void AttributeCard::OnInsert() {
  // The chips power up off; the socket keeps the card's configuration.
  chipsOn_ = false;
  ccsr_ &= static_cast<UCHAR>(~CCSR_INTR);
}

void AttributeCard::RequestInterrupt() {
  if (!ChipsInterrupt() || (ccsr_ & CCSR_INTR)) return;
  ccsr_ |= CCSR_INTR;
  UpdateLine();
}

void AttributeCard::OnChipInterrupt() { RequestInterrupt(); }

UCHAR AttributeCard::PortRead(USHORT port) {
  if (!FunctionEnabled()) return 0xFF;
  switch (port - config_.ioBase) {
    case ADDRESS:
      // No card events are modelled; only the chips interrupt.
      return ChipsInterrupt() ? STATUS_CHIPS : 0x00;
    case POWER:
      return 0x00;
    case ISAC_DATA:
      return isac_.Read(latch_ & 0x3F);
    case HSCX_DATA:
      return hscx_.Read(latch_ & 0x7F);
    case CARD_STATUS:
      return CARD_READY;
    default:
      return 0xFF;
  }
}

void AttributeCard::PortWrite(USHORT port, UCHAR value) {
  if (!FunctionEnabled()) return;
  switch (port - config_.ioBase) {
    case ADDRESS:
      latch_ = value;
      break;
    case POWER:
      chipsOn_ = (value & 0x01) != 0;
      ApplyChipReset();
      break;
    case ISAC_DATA:
      isac_.Write(latch_ & 0x3F, value);
      break;
    case HSCX_DATA:
      hscx_.Write(latch_ & 0x7F, value);
      break;
    default:
      break;
  }
}

UCHAR AttributeCard::AttributeRead(ULONG offset) const {
  if (offset < kCisEnd || offset >= kAttributeSize) return 0xFF;  // no CIS is modelled
  if (offset == COR) return cor_;
  if (offset == CCSR) return ccsr_;
  return registers_[offset];
}

void AttributeCard::AttributeWrite(ULONG offset, UCHAR value) {
  if (offset < kCisEnd || offset >= kAttributeSize) return;
  if (offset == COR) {
    cor_ = value;
    if (value & COR_SRESET) {
      chipsOn_ = false;
      ccsr_ = 0;
    }
    ApplyChipReset();
    UpdateLine();
  } else if (offset == CCSR) {
    // The request bit is status: written as 0 it is acknowledged, and raised
    // again at once (a fresh edge) while the chips still interrupt.
    UCHAR request = (value & CCSR_INTR) ? (ccsr_ & CCSR_INTR) : 0;
    ccsr_ = static_cast<UCHAR>((value & ~(CCSR_INTR | 0x01)) | request);
    UpdateLine();
    RequestInterrupt();
  } else {
    registers_[offset] = value;
  }
}

ULONG AttributeCard::MemoryRead(ULONGLONG physical, ULONG width) {
  ULONG value = 0;
  for (ULONG i = 0; i < width; ++i) {
    ULONGLONG offset = physical + i - config_.attributeMemory;
    value |= ULONG{AttributeRead(static_cast<ULONG>(offset))} << (8 * i);
  }
  return value;
}

void AttributeCard::MemoryWrite(ULONGLONG physical, ULONG width, ULONG value) {
  for (ULONG i = 0; i < width; ++i) {
    ULONGLONG offset = physical + i - config_.attributeMemory;
    AttributeWrite(static_cast<ULONG>(offset), static_cast<UCHAR>(value >> (8 * i)));
  }
}

}  // namespace sim
