/*
 * Plays the card's side of Plug and Play ISA as a state machine driven by port accesses. The key
 * takes it from WaitForKey to Sleep, and a wake call takes it on to Isolation or Config. Once the
 * key has matched, an address write latches a register number and later data accesses act on that
 * register, so the order of calls matters. The port and query calls lock Mutex() themselves; Wake,
 * ApplyActivation and SerialBit do not and rely on the caller holding it.
 */
#include "pnp_isa_card.h"

namespace sim {
namespace {

constexpr UCHAR kKeySeed = 0x6A;
constexpr int kKeyLength = 32;
constexpr std::size_t kSerialBits = 72;

// Card-level registers.
constexpr UCHAR SET_RD_DATA = 0x00;
constexpr UCHAR SERIAL_ISOLATION = 0x01;
constexpr UCHAR CONFIG_CONTROL = 0x02;
constexpr UCHAR WAKE = 0x03;
constexpr UCHAR RESOURCE_DATA = 0x04;
constexpr UCHAR STATUS = 0x05;
constexpr UCHAR CARD_SELECT_NUMBER = 0x06;
constexpr UCHAR LOGICAL_DEVICE = 0x07;
// Logical device 0.
constexpr UCHAR ACTIVATE = 0x30;
constexpr UCHAR IO_RANGE_CHECK = 0x31;
constexpr UCHAR IO_BASE_HIGH = 0x60;
constexpr UCHAR IO_BASE_LOW = 0x61;
constexpr UCHAR IRQ_LEVEL = 0x70;
constexpr UCHAR IRQ_TYPE = 0x71;

// Shifts right and feeds bit 0 XOR bit 1 back into bit 7: 0x6A has bits 0 and 1, so it becomes
// 0x35 | 0x80 = 0xB5.
UCHAR KeyStep(UCHAR lfsr) {
  return static_cast<UCHAR>((lfsr >> 1) | (((lfsr ^ (lfsr >> 1)) & 1) << 7));
}

// The card's resource list: version, one logical device with one 8-port
// range and the interrupts its read-back can name, and the end tag with its
// checksum (all bytes after the identifier sum to zero).
std::vector<UCHAR> ResourceData(const std::array<UCHAR, 8>& identifier, UCHAR checksum) {
  std::vector<UCHAR> data(identifier.begin(), identifier.end());
  data.push_back(checksum);
  const std::size_t resources = data.size();
  const UCHAR list[] = {
      0x0A, 0x10, 0x00,                                    // Plug and Play version 1.0
      0x15, identifier[0], identifier[1], identifier[2], identifier[3], 0x00,  // logical device
      0x22, 0x20, 0x0E,                                    // IRQ 5, 9, 10, 11
      0x47, 0x01, 0x00, 0x02, 0xF8, 0x03, 0x08, 0x08,      // I/O 0x200-0x3F8, 8 ports
  };
  data.insert(data.end(), std::begin(list), std::end(list));
  // The sum starts at the end tag's own value because the tag is appended after the loop yet
  // counts towards the zero sum. The identifier and its checksum lie before `resources` and stay
  // out.
  UCHAR sum = 0x79;
  for (std::size_t i = resources; i < data.size(); ++i) sum = static_cast<UCHAR>(sum + data[i]);
  data.push_back(0x79);
  data.push_back(static_cast<UCHAR>(-sum));
  return data;
}

}  // namespace

PnpIsaCard::PnpIsaCard(const BoardConfig& config, Scheduler& clock, BoardHost& host)
    : IndexPortBoard(config, clock, host),
      resourceData_(ResourceData(config.pnpIdentifier, SerialChecksum(config.pnpIdentifier))),
      lfsr_(kKeySeed),
      csn_(config.pnpCsn),
      programmedBase_(config.ioBase),
      programmedIrq_(static_cast<UCHAR>(config.irq)) {
  // Ports are decoded once the card is activated.
  Decode(config.ioBase, false);
  MoveIrq(0);
}

UCHAR PnpIsaCard::SerialChecksum(const std::array<UCHAR, 8>& identifier) {
  UCHAR lfsr = kKeySeed;
  for (UCHAR byte : identifier) {
    for (int bit = 0; bit < 8; ++bit) {
      UCHAR in = (byte >> bit) & 1;
      // With a 0 bit this is the same step as KeyStep; a 1 bit inverts the feedback.
      lfsr = static_cast<UCHAR>((lfsr >> 1) | ((((lfsr ^ (lfsr >> 1)) ^ in) & 1) << 7));
    }
  }
  return lfsr;
}

PnpState PnpIsaCard::State() const {
  std::lock_guard guard(Mutex());
  return state_;
}

UCHAR PnpIsaCard::Csn() const {
  std::lock_guard guard(Mutex());
  return csn_;
}

USHORT PnpIsaCard::DecodedBase() const {
  std::lock_guard guard(Mutex());
  return active_ ? programmedBase_ : USHORT{0};
}

// Bits go out least significant first, so a first byte of 0x48 gives 0, 0, 0, 1. Indexes 64 to 71
// fall on the checksum byte.
bool PnpIsaCard::SerialBit(std::size_t index) const {
  return ((resourceData_[index / 8] >> (index % 8)) & 1) != 0;
}

void PnpIsaCard::AddressWrite(UCHAR value) {
  std::lock_guard guard(Mutex());
  if (state_ != PnpState::WaitForKey) {
    address_ = value;
    return;
  }
  // A byte out of sequence starts the key over.
  if (value != lfsr_) {
    // The offending byte is not tried as the first key byte; matching resumes with the next write.
    lfsr_ = kKeySeed;
    keyMatched_ = 0;
    return;
  }
  lfsr_ = KeyStep(lfsr_);
  if (++keyMatched_ == kKeyLength) {
    state_ = PnpState::Sleep;
    lfsr_ = kKeySeed;
    keyMatched_ = 0;
  }
}

// Rewinds both read positions even when the card goes to sleep, so a later pass starts at bit 0.
// Number 0 calls the cards still without a number into isolation; a card numbered 5 sleeps on it
// and enters Config only on a wake with 5.
void PnpIsaCard::Wake(UCHAR csn) {
  serialHalf_ = 0;
  resourcePos_ = 0;
  if (csn == csn_) {
    state_ = csn == 0 ? PnpState::Isolation : PnpState::Config;
  } else {
    state_ = PnpState::Sleep;
  }
}

void PnpIsaCard::ApplyActivation() {
  // A zero base or level leaves that resource unused.
  bool decoding = active_ && programmedBase_ != 0;
  Decode(programmedBase_, decoding);
  MoveIrq(active_ ? programmedIrq_ : 0);
}

std::optional<USHORT> PnpIsaCard::DataWrite(UCHAR value) {
  std::lock_guard guard(Mutex());
  if (state_ == PnpState::WaitForKey) return std::nullopt;
  bool configuring = state_ == PnpState::Config && logicalDevice_ == 0;
  switch (address_) {
    case SET_RD_DATA:
      // The host writes address bits 9 to 2 and the low two bits are fixed at 1: 0xE7 becomes
      // 0x39C | 3 = 0x39F.
      if (state_ == PnpState::Isolation) return static_cast<USHORT>((value << 2) | 3);
      break;
    case CONFIG_CONTROL:
      // The three bits are independent and may be combined. Bit 0 brings back the configured base
      // and interrupt, inactive; bit 2 drops the card number; bit 1 alone keeps both number and
      // activation.
      if (value & 0x01) {
        active_ = false;
        programmedBase_ = config_.ioBase;
        programmedIrq_ = static_cast<UCHAR>(config_.irq);
        ApplyActivation();
      }
      if (value & 0x04) csn_ = 0;
      if (value & 0x02) state_ = PnpState::WaitForKey;
      break;
    case WAKE:
      Wake(value);
      break;
    case CARD_SELECT_NUMBER:
      if (state_ == PnpState::Isolation) {
        // Taking a number ends isolation for this card, so the next pass finds only cards that
        // still have none.
        csn_ = value;
        state_ = PnpState::Config;
      }
      break;
    case LOGICAL_DEVICE:
      if (state_ == PnpState::Config) logicalDevice_ = value;
      break;
    case ACTIVATE:
      if (configuring) {
        active_ = (value & 0x01) != 0;
        ApplyActivation();
      }
      break;
    case IO_RANGE_CHECK:
      if (configuring) rangeCheck_ = value;
      break;
    case IO_BASE_HIGH:
      if (configuring) {
        // Each half replaces its own byte and takes effect at once. On an active card, going from
        // 0x1F0 to 0x390 passes through 0x3F0.
        programmedBase_ = static_cast<USHORT>((programmedBase_ & 0x00FF) | (value << 8));
        ApplyActivation();
      }
      break;
    case IO_BASE_LOW:
      if (configuring) {
        programmedBase_ = static_cast<USHORT>((programmedBase_ & 0xFF00) | value);
        ApplyActivation();
      }
      break;
    case IRQ_LEVEL:
      if (configuring) {
        programmedIrq_ = value & 0x0F;
        ApplyActivation();
      }
      break;
    case IRQ_TYPE:
      if (configuring) irqType_ = value;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<UCHAR> PnpIsaCard::DataRead() {
  std::lock_guard guard(Mutex());
  // No value means the card leaves the bus alone; if no other card drives it, the host reads 0xFF.
  if (state_ != PnpState::Config) return std::nullopt;
  bool device = logicalDevice_ == 0;
  switch (address_) {
    case RESOURCE_DATA: {
      // Past the end tag the card reads zeros.
      UCHAR byte = resourcePos_ < resourceData_.size() ? resourceData_[resourcePos_] : 0x00;
      // Each read consumes a byte, and only a wake rewinds the position.
      ++resourcePos_;
      return byte;
    }
    case STATUS:
      return UCHAR{0x01};  // the next resource byte is always ready
    case CARD_SELECT_NUMBER:
      return csn_;
    case LOGICAL_DEVICE:
      return logicalDevice_;
    case ACTIVATE:
      return device ? static_cast<UCHAR>(active_) : UCHAR{0};
    case IO_RANGE_CHECK:
      return device ? rangeCheck_ : UCHAR{0};
    case IO_BASE_HIGH:
      return device ? static_cast<UCHAR>(programmedBase_ >> 8) : UCHAR{0};
    case IO_BASE_LOW:
      return device ? static_cast<UCHAR>(programmedBase_) : UCHAR{0};
    case IRQ_LEVEL:
      return device ? programmedIrq_ : UCHAR{0};
    case IRQ_TYPE:
      return device ? irqType_ : UCHAR{0};
    default:
      return UCHAR{0};
  }
}

bool PnpIsaCard::Isolating() const {
  std::lock_guard guard(Mutex());
  return state_ == PnpState::Isolation && address_ == SERIAL_ISOLATION;
}

// Leaves the position alone: the bus collects what all isolating cards drive before any of them
// senses the result and advances.
std::optional<UCHAR> PnpIsaCard::IsolationDrive() const {
  std::lock_guard guard(Mutex());
  if (serialHalf_ >= 2 * kSerialBits || !SerialBit(serialHalf_ / 2)) return std::nullopt;
  return static_cast<UCHAR>(serialHalf_ % 2 == 0 ? 0x55 : 0xAA);
}

void PnpIsaCard::IsolationSense(UCHAR bus) {
  std::lock_guard guard(Mutex());
  if (serialHalf_ >= 2 * kSerialBits) return;
  UCHAR pattern = serialHalf_ % 2 == 0 ? 0x55 : 0xAA;
  // A card with a 0 bit that hears another card's 1 bit has lost.
  if (!SerialBit(serialHalf_ / 2) && bus == pattern) {
    // With first bytes 0x19 and 0x48, bit 0 is 1 and 0: the first card drives 0x55, the second
    // hears it and sleeps until the next wake with 0.
    state_ = PnpState::Sleep;
    return;
  }
  ++serialHalf_;
}

}  // namespace sim
