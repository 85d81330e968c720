/*
 * Maps an eight-port window onto the two chips through one address latch. A driver writes the
 * latch first and then reads or writes a data port; the latch keeps its value, so repeated
 * accesses hit the same register.
 */
#include "offset_port_card.h"

namespace sim {
namespace {

constexpr USHORT kPorts = 8;
constexpr int ISAC_DATA = 1;
constexpr int HSCX_DATA = 2;
constexpr int ADDRESS = 4;

}  // namespace

OffsetPortCard::OffsetPortCard(const BoardConfig& config, Scheduler& clock, BoardHost& host)
    : Board(config, clock, host, IsacS::kFifoBlock) {}

Board::Placement OffsetPortCard::WantedPlacement() const {
  Placement placement;
  placement.ports.push_back({config_.ioBase, kPorts});
  return placement;
}

UCHAR OffsetPortCard::PortRead(USHORT port) {
  switch (port - config_.ioBase) {
    case ISAC_DATA:
      // The latch is cut to the chip's register range: 0xA1 selects ISAC register 0x21.
      return isac_.Read(latch_ & 0x3F);
    case HSCX_DATA:
      return hscx_.Read(latch_ & 0x7F);
    default:
      return 0xFF;
  }
}

void OffsetPortCard::PortWrite(USHORT port, UCHAR value) {
  switch (port - config_.ioBase) {
    case ADDRESS:
      latch_ = value;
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

}  // namespace sim
