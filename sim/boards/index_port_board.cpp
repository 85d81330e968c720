/*
 * Turns port cycles into chip register accesses: a write to the address port sets a latch, and the
 * next data port access uses it as the register number for the ISAC or the HSCX. A layout chosen
 * once by kind gives the port offsets, so the kinds share one read and one write path. The control
 * byte serves both the chip reset and the choice of what is read back, and moving or switching the
 * decoder reports a placement change.
 */
#include "index_port_board.h"

#include <array>
#include <utility>

namespace sim {
namespace {

constexpr USHORT kPorts = 8;
constexpr USHORT kStatusPort = 5;  // kind 0

// Interrupt jumper codes, indexed by code.
constexpr std::array<ULONG, 4> kBase3Interrupts{7, 3, 5, 9};
constexpr std::array<ULONG, 4> kIndexInterrupts{9, 5, 10, 11};

// Read-back selections of the kind 1 and 2 control port.
constexpr UCHAR SELECT_INTERRUPT = 0;
constexpr UCHAR SELECT_CONFIGURATION = 2;
constexpr UCHAR SELECT_MODEL = 3;

}  // namespace

// Layout values are in the order address, ISAC data, HSCX data, control. Kind 0 therefore latches
// at base+3 and has its control port at base+4.
IndexPortBoard::IndexPortBoard(const BoardConfig& config, Scheduler& clock, BoardHost& host)
    : Board(config, clock, host, IsacS::kFifoBlock),
      layout_(config.kind == HardwareKind::IndexPortBase3 ? Layout{3, 0, 2, 4}
                                                          : Layout{2, 0, 1, 3}),
      base_(config.ioBase),
      // Powered up with the reset line released.
      control_(config.kind == HardwareKind::IndexPortBase3 ? 0x01 : 0x00) {}

const char* IndexPortBoard::Name() const {
  switch (config_.kind) {
    case HardwareKind::IndexPortBase3:
      return "index-port board (latch at base+3)";
    case HardwareKind::PnpIsa:
      return "Plug and Play ISA card";
    default:
      return "index-port board (latch at base+2)";
  }
}

// The code is the position in the kind's table: IRQ 5 is code 2 on kind 0 and code 1 on the
// others.
std::optional<UCHAR> IndexPortBoard::InterruptCode(HardwareKind kind, ULONG irq) {
  const auto& codes = kind == HardwareKind::IndexPortBase3 ? kBase3Interrupts : kIndexInterrupts;
  for (std::size_t code = 0; code < codes.size(); ++code) {
    if (codes[code] == irq) return static_cast<UCHAR>(code);
  }
  return std::nullopt;
}

// Bit 0 has opposite polarity on kind 0, where clear means reset.
bool IndexPortBoard::ChipsHeld() const {
  if (config_.kind == HardwareKind::IndexPortBase3) return (control_ & 0x01) == 0;
  return (control_ & 0x01) != 0;
}

Board::Placement IndexPortBoard::WantedPlacement() const {
  Placement placement;
  // The base is cut to the ten decoded bits to agree with the mask: 0x720 is claimed as 0x320. A
  // board that is not decoding claims nothing.
  if (decoding_) placement.ports.push_back({static_cast<USHORT>(base_ & 0x3FF), kPorts, 0x3FF});
  return placement;
}

void IndexPortBoard::Decode(USHORT base, bool decoding) {
  // An unchanged setting returns early and reports no placement change. Otherwise both fields are
  // stored first, since WantedPlacement reads them.
  if (base == base_ && decoding == decoding_) return;
  base_ = base;
  decoding_ = decoding;
  PlacementChanged();
}

UCHAR IndexPortBoard::ControlRead() {
  if (config_.kind == HardwareKind::IndexPortBase3) return config_.model & 0x07;
  // Selecting the model (3) also sets bit 0, which holds the chips in reset; selections 0 and 2
  // leave them running. Selection 1 reads 0.
  switch (control_ & 0x03) {
    case SELECT_MODEL:
      return config_.model & 0x03;
    case SELECT_CONFIGURATION:
      return config_.configuration & 0x03;
    case SELECT_INTERRUPT:
      // A Plug and Play card given an interrupt its code cannot name reads 0.
      return InterruptCode(config_.kind, Irq()).value_or(0);
    default:
      return 0;
  }
}

UCHAR IndexPortBoard::PortRead(USHORT port) {
  if (!decoding_) return 0xFF;
  // The offset is taken modulo 0x400, so an access through the alias finds the same register.
  USHORT offset = Offset(port);
  // The ISAC sees six latch bits and the HSCX seven; higher bits are dropped.
  if (offset == layout_.isacData) return isac_.Read(latch_ & 0x3F);
  if (offset == layout_.hscxData) return hscx_.Read(latch_ & 0x7F);
  if (config_.kind == HardwareKind::IndexPortBase3) {
    // Kind 0 gives its model at the address port, not at the control port, which reads 0xFF.
    if (offset == layout_.address) return ControlRead();
    if (offset == kStatusPort) {
      // Turned over before use, so the first read shows bit 1 set. With IRQ 5 (code 2) the reads
      // alternate between 0x0A and 0x08.
      toggle_ = !toggle_;
      UCHAR jumper = InterruptCode(config_.kind, Irq()).value_or(0);
      return static_cast<UCHAR>((jumper << 2) | (toggle_ ? 0x02 : 0x00));
    }
    return 0xFF;
  }
  if (offset == layout_.control) return ControlRead();
  return 0xFF;
}

void IndexPortBoard::PortWrite(USHORT port, UCHAR value) {
  if (!decoding_) return;
  USHORT offset = Offset(port);
  if (offset == layout_.address) {
    latch_ = value;
  } else if (offset == layout_.isacData) {
    isac_.Write(latch_ & 0x3F, value);
  } else if (offset == layout_.hscxData) {
    hscx_.Write(latch_ & 0x7F, value);
  } else if (offset == layout_.control) {
    // Stored before the reset is applied, because ChipsHeld decides from this value.
    control_ = value;
    ApplyChipReset();
  }
}

}  // namespace sim
