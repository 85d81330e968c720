/*
 * Emulates a PCI bridge whose GPIO pins act as address, data and strobe lines of the chips' local
 * bus. Configuration writes decide where the register window lies; window accesses become 32-bit
 * register accesses, and writes to the GPIO registers pass through GpioWrite, which detects strobe
 * edges and runs the cycles. Interrupts take a second path: the board's pending state is latched
 * in intStat_, and the latch combined with intMask_ drives the line until the host acknowledges
 * it.
 */
#include "pci_bridge_board.h"

#include <cstring>

namespace sim {
namespace {

constexpr ULONG kGpioPins = 0x00FFFFFF;
constexpr ULONG RESET_LINE = 0x80;
constexpr ULONG DATA_LINES = 0xFF00;
constexpr ULONG READ_STROBE = 0x10000;
constexpr ULONG WRITE_STROBE = 0x20000;
constexpr ULONG CYCLE_STROBE = 0x40000;

// Configuration space.
constexpr ULONG COMMAND = 0x04;
constexpr ULONG BAR0 = 0x10;
constexpr ULONG INTERRUPT_LINE = 0x3C;
constexpr UCHAR COMMAND_MEMORY = 0x02;

// Pins 0x0955E5 give 1 from the upper field and 5 << 5 = 0xA0 from the lower, so the address is
// 0xA1.
UCHAR LocalAddress(ULONG pins) {
  // Address bits 0-4 on pins 19-23, bits 5-7 on pins 0-2.
  return static_cast<UCHAR>(((pins >> 19) & 0x1F) | ((pins & 0x07) << 5));
}

}  // namespace

PciBridgeBoard::PciBridgeBoard(const BoardConfig& config, Scheduler& clock, BoardHost& host)
    : Board(config, clock, host, 64),
      localBus_(isac_, hscx_, config.modeRegisterAnswers),
      bar0Pending_(config.pciWindow & ~(kWindowSize - 1)) {
  auto put16 = [this](ULONG offset, USHORT value) {
    configSpace_[offset] = static_cast<UCHAR>(value);
    configSpace_[offset + 1] = static_cast<UCHAR>(value >> 8);
  };
  put16(0x00, kVendorId);
  put16(0x02, kDeviceId);
  // Left by the firmware with memory decoding and bus mastering on.
  put16(COMMAND, 0x0006);
  put16(0x06, 0x0280);
  configSpace_[0x08] = 0x11;  // revision
  configSpace_[0x0B] = 0x04;  // multimedia device
  for (int i = 0; i < 4; ++i) {
    configSpace_[BAR0 + i] = static_cast<UCHAR>(bar0Pending_ >> (8 * i));
  }
  configSpace_[INTERRUPT_LINE] = static_cast<UCHAR>(config.irq);
  configSpace_[0x3D] = 0x01;  // INTA
}

bool PciBridgeBoard::TerminationOn() const {
  std::lock_guard guard(Mutex());
  return localBus_.TerminationOn();
}

std::uint64_t PciBridgeBoard::LocalCycles() const {
  std::lock_guard guard(Mutex());
  return cycles_;
}

ULONG PciBridgeBoard::Bar0() const {
  ULONG bar;
  // The bytes are stored low first, so this plain copy yields the address on a little-endian host.
  std::memcpy(&bar, &configSpace_[BAR0], sizeof bar);
  return bar;
}

bool PciBridgeBoard::WindowDecoded() const {
  // A zero BAR counts as unassigned, so no window is claimed at address 0 even with decoding on.
  return (configSpace_[COMMAND] & COMMAND_MEMORY) != 0 && Bar0() != 0;
}

Board::Placement PciBridgeBoard::WantedPlacement() const {
  Placement placement;
  placement.pci = ntctl::PciLocation{config_.pciBus, config_.pciSlot, 0};
  if (WindowDecoded()) placement.memory = std::make_pair(ULONGLONG{Bar0()}, ULONGLONG{kWindowSize});
  return placement;
}

UCHAR PciBridgeBoard::ConfigRead(ULONG offset) {
  return offset < configSpace_.size() ? configSpace_[offset] : 0xFF;
}

void PciBridgeBoard::ConfigWrite(ULONG offset, UCHAR value) {
  if (offset == COMMAND) {
    // The low three command bits are kept. Clearing 0x02 turns decoding off, and the new placement
    // then has no memory window.
    configSpace_[COMMAND] = static_cast<UCHAR>(value & 0x07);
    PlacementChanged();
  } else if (offset >= BAR0 && offset < BAR0 + 4) {
    // The window size reads back as the zero bits of the address; the window
    // moves once the top byte is in, as one 32-bit write would move it.
    int shift = static_cast<int>(8 * (offset - BAR0));
    // Replaces one byte: offset 0x12 gives shift 16 and changes bits 16-23.
    bar0Pending_ = (bar0Pending_ & ~(0xFFu << shift)) | (ULONG{value} << shift);
    bar0Pending_ &= ~(kWindowSize - 1);
    if (offset == BAR0 + 3) {
      std::memcpy(&configSpace_[BAR0], &bar0Pending_, sizeof bar0Pending_);
      PlacementChanged();
    }
  } else if (offset == INTERRUPT_LINE || offset == 0x0D) {
    configSpace_[offset] = value;
  }
}

ULONG PciBridgeBoard::MemoryRead(ULONGLONG physical, ULONG width) {
  // An address below the window wraps to a huge unsigned offset, so the one comparison rejects
  // both sides.
  ULONGLONG offset64 = physical - Bar0();
  if (offset64 >= kWindowSize) return Board::MemoryRead(physical, width);
  ULONG offset = static_cast<ULONG>(offset64);
  ULONG word = RegisterRead(offset & ~3u);
  ULONG shifted = word >> (8 * (offset & 3));
  // Full width is handled apart because shifting a 32-bit value by 32 is undefined. One byte at
  // 0x201 is the word shifted right by 8, masked with 0xFF.
  return width >= 4 ? shifted : shifted & ((1u << (8 * width)) - 1);
}

void PciBridgeBoard::MemoryWrite(ULONGLONG physical, ULONG width, ULONG value) {
  ULONGLONG offset64 = physical - Bar0();
  if (offset64 >= kWindowSize) return;
  ULONG offset = static_cast<ULONG>(offset64);
  ULONG aligned = offset & ~3u;
  if (width < 4) {
    // A narrow write merges into what the register holds.
    int shift = static_cast<int>(8 * (offset & 3));
    // A byte at offset 0x201 gets shift 8 and mask 0xFF00; the other bits come from the last word
    // written.
    ULONG mask = ((1u << (8 * width)) - 1) << shift;
    value = (registers_[aligned / 4] & ~mask) | ((value << shift) & mask);
  }
  RegisterWrite(aligned, value);
}

ULONG PciBridgeBoard::RegisterRead(ULONG offset) {
  switch (offset) {
    case INT_STAT:
      return intStat_;
    case INT_MASK:
      return intMask_;
    case GPIO_OUT_EN:
      return gpioEnable_;
    case GPIO_DATA:
      return GpioRead();
    default:
      return registers_[offset / 4];
  }
}

void PciBridgeBoard::RegisterWrite(ULONG offset, ULONG value) {
  registers_[offset / 4] = value;
  switch (offset) {
    case INT_STAT:
      // Acknowledge; an interrupt still pending on the board sets it again.
      if (value & GPINT) {
        // The line drops before the latch is tried again, so an interrupt that is still pending
        // produces a new rise instead of an unbroken level.
        intStat_ &= ~GPINT;
        UpdateLine();
        LatchBoardInterrupt();
      }
      break;
    case INT_MASK:
      intMask_ = value;
      UpdateLine();
      break;
    case GPIO_OUT_EN:
      gpioEnable_ = value & kGpioPins;
      // Changing the enables changes the pins even when the output value stays the same, so reset
      // and strobes are evaluated again.
      GpioWrite(gpioOut_);
      break;
    case GPIO_DATA:
      GpioWrite(value & kGpioPins);
      break;
    default:
      break;
  }
}

ULONG PciBridgeBoard::Pins() const {
  // With no outputs enabled this gives 0xFFFFFF: strobes and reset line are all high, so the bus
  // is idle and the chips are not held.
  return ((gpioOut_ & gpioEnable_) | (~gpioEnable_ & kGpioPins)) & kGpioPins;
}

void PciBridgeBoard::GpioWrite(ULONG value) {
  gpioOut_ = value;
  ULONG pins = Pins();
  // The line is active low and applied before the strobes, so a cycle in the same write already
  // meets the new reset state.
  localBus_.SetExternalReset((pins & RESET_LINE) == 0);
  bool cycle = (pins & CYCLE_STROBE) == 0;
  // One local-bus access per falling cycle strobe, however often the host
  // reads the GPIO register while the strobe is low.
  if (cycle && !cycleActive_) {
    UCHAR address = LocalAddress(pins);
    // The write strobe wins if both are low. With neither low, no access runs and the count stays.
    if ((pins & WRITE_STROBE) == 0) {
      localBus_.Write(address, static_cast<UCHAR>(pins >> 8));
      ++cycles_;
    } else if ((pins & READ_STROBE) == 0) {
      readData_ = localBus_.Read(address);
      driving_ = true;
      ++cycles_;
    }
    // A cycle can uncover an interrupt without any chip event, for example by opening the board
    // mask at 0xC1.
    LatchBoardInterrupt();
    UpdateLine();
  }
  // Read data stays on the pins until the cycle strobe rises, so the host may read it several
  // times.
  if (!cycle) driving_ = false;
  cycleActive_ = cycle;
}

ULONG PciBridgeBoard::GpioRead() const {
  ULONG pins = Pins();
  // The chip's byte appears when the host has released all eight data lines; otherwise the host
  // reads back its own pins.
  if (driving_ && (gpioEnable_ & DATA_LINES) == 0) {
    pins = (pins & ~DATA_LINES) | (ULONG{readData_} << 8);
  }
  return pins;
}

void PciBridgeBoard::LatchBoardInterrupt() {
  // Once set, the latch is left alone: it outlasts the board's pending state and is cleared by an
  // acknowledge.
  if (!localBus_.InterruptPending() || (intStat_ & GPINT)) return;
  intStat_ |= GPINT;
  UpdateLine();
}

void PciBridgeBoard::OnChipInterrupt() { LatchBoardInterrupt(); }

}  // namespace sim
