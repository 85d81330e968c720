/*
 * Decodes one 8-bit address into an access to the HSCX, the ISAC or the board's own registers.
 * Status is computed from the chips at the moment of asking and filtered by the mask, so no stored
 * copy can go stale. Two reset sources, a register bit and an external line, are combined in one
 * place, and the chips run when both are released.
 */
#include "local_bus.h"

namespace sim {
namespace {

constexpr UCHAR kIsacBase = 0x80;
constexpr UCHAR kBoardBase = 0xC0;
constexpr UCHAR kBoardEnd = 0xCA;
constexpr UCHAR RESET_HOLD = 0x20;
// The board's identification bit in the mode register.
constexpr UCHAR MODE_ID = 0x10;

}  // namespace

LocalBus::LocalBus(IsacS& isac, Hscx& hscx, bool modeRegisterAnswers)
    : isac_(isac), hscx_(hscx), modeRegisterAnswers_(modeRegisterAnswers) {}

// externalReset_ is left alone, so chips held by the bridge's line stay held across power-up.
void LocalBus::Reset() {
  registers_.fill(0);
  mask_ = 0xFF;
  chipId_ = 0xFC;
  mode_ = 0;
  registerReset_ = false;
  ApplyReset();
}

UCHAR LocalBus::Status() const {
  UCHAR status = 0;
  if (hscx_.ChannelPending(HscxChannelId::A)) status |= STATUS_HSCX_A;
  if (hscx_.ChannelPending(HscxChannelId::B)) status |= STATUS_HSCX_B;
  if (isac_.InterruptAsserted()) status |= STATUS_ISAC;
  // A set mask bit hides its status bit: an ISAC status of 0x30 reads 0x00 under mask 0xFF and
  // 0x30 under 0xC0.
  return static_cast<UCHAR>(status & ~mask_);
}

void LocalBus::SetExternalReset(bool held) {
  if (held == externalReset_) return;
  externalReset_ = held;
  ApplyReset();
}

void LocalBus::ApplyReset() {
  bool held = registerReset_ || externalReset_;
  isac_.SetReset(held);
  hscx_.SetReset(held);
  if (held) chipId_ = 0xFC;
}

UCHAR LocalBus::Read(UCHAR address) {
  if (address < kIsacBase) return hscx_.Read(address);
  if (address < kBoardBase) return isac_.Read(static_cast<UCHAR>(address - kIsacBase));
  switch (address) {
    case IRQ_STATUS:
      return Status();
    case CHIP_ID:
      return chipId_;
    case MODE:
      // The identification bit comes from the configuration, whatever was written there; the other
      // bits read back as stored.
      return static_cast<UCHAR>((mode_ & ~MODE_ID) | (modeRegisterAnswers_ ? MODE_ID : 0));
    default:
      // The last index is 0xCA - 0xC0 = 10, the end of the 11-byte array.
      if (address <= kBoardEnd) return registers_[address - kBoardBase];
      return 0xFF;  // settle reads and undecoded addresses
  }
}

void LocalBus::Write(UCHAR address, UCHAR value) {
  if (address < kIsacBase) {
    hscx_.Write(address, value);
    return;
  }
  if (address < kBoardBase) {
    isac_.Write(static_cast<UCHAR>(address - kIsacBase), value);
    return;
  }
  switch (address) {
    case IRQ_STATUS:
      mask_ = value;
      break;
    case CHIP_ID:
      chipId_ = value;
      break;
    case MODE:
      mode_ = value;
      break;
    case RESET:
      registers_[address - kBoardBase] = value;
      registerReset_ = (value & RESET_HOLD) != 0;
      ApplyReset();
      break;
    default:
      if (address <= kBoardEnd) registers_[address - kBoardBase] = value;
      break;
  }
}

}  // namespace sim
