/*
 * Turns an address write followed by a data access into one local-bus access. The latch survives
 * the access, so the same register can be read again without a new address write. After a data
 * access the interrupt line is recomputed.
 */
#include "pair_port_card.h"

namespace sim {
namespace {

constexpr USHORT kPorts = 8;
constexpr USHORT ADDRESS = 0;
constexpr USHORT DATA = 2;

}  // namespace

PairPortCard::PairPortCard(const BoardConfig& config, Scheduler& clock, BoardHost& host)
    : Board(config, clock, host, 64), localBus_(isac_, hscx_, config.modeRegisterAnswers) {}

bool PairPortCard::TerminationOn() const {
  std::lock_guard guard(Mutex());
  return localBus_.TerminationOn();
}

Board::Placement PairPortCard::WantedPlacement() const {
  Placement placement;
  placement.ports.push_back({config_.ioBase, kPorts});
  return placement;
}

UCHAR PairPortCard::PortRead(USHORT port) {
  if (port - config_.ioBase != DATA) return 0xFF;
  UCHAR value = localBus_.Read(latch_);
  // A read can change the line too, since reading a chip register may clear its interrupt.
  UpdateLine();
  return value;
}

void PairPortCard::PortWrite(USHORT port, UCHAR value) {
  switch (port - config_.ioBase) {
    case ADDRESS:
      latch_ = value;
      break;
    case DATA:
      localBus_.Write(latch_, value);
      UpdateLine();
      break;
    default:
      break;
  }
}

}  // namespace sim
