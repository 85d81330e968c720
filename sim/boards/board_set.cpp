/*
 * Checks a BoardConfig against the limits of its wiring and builds the matching Board.
 * BoardSet::Add first looks for a socket conflict, then has Build check and construct, joins a
 * Plug and Play card to the bus, places the board and only then keeps it. The checks written here
 * throw std::invalid_argument before the new board is placed.
 */
#include "board_set.h"

#include <stdexcept>
#include <string>

#include "attribute_card.h"
#include "card_information.h"
#include "index_port_board.h"
#include "offset_port_card.h"
#include "pair_port_card.h"
#include "pci_bridge_board.h"
#include "pnp_isa_card.h"

namespace sim {
namespace {

[[noreturn]] void Refuse(const BoardConfig& config, const std::string& why) {
  throw std::invalid_argument("board kind " + std::to_string(static_cast<int>(config.kind)) +
                              ": " + why);
}

void CheckIsaBase(const BoardConfig& config) {
  if (config.ioBase == 0 || config.ioBase > 0x3F8) Refuse(config, "I/O base outside 0x001-0x3F8");
}

// Zero means no base was configured. The upper limit leaves room for eight ports, 0xFFF8 to
// 0xFFFF.
void CheckCardBase(const BoardConfig& config) {
  if (config.ioBase == 0 || config.ioBase > 0xFFF8) Refuse(config, "no I/O base");
}

std::unique_ptr<Board> Build(const BoardConfig& config, Scheduler& clock, BoardHost& host) {
  if (IsPcCard(config.kind)) {
    if (config.pcCardSocket >= kPcCardSockets) Refuse(config, "PC Card socket above 31");
    try {
      // Called only for its checks, and the result is dropped. A fault is thrown again through
      // Refuse to put the board kind in front.
      CardInformationTuples(config);
    } catch (const std::invalid_argument& fault) {
      Refuse(config, fault.what());
    }
  }
  switch (config.kind) {
    case HardwareKind::IndexPortBase3:
    case HardwareKind::IndexPort:
      CheckIsaBase(config);
      if (!IndexPortBoard::InterruptCode(config.kind, config.irq)) {
        Refuse(config, "interrupt " + std::to_string(config.irq) + " has no jumper setting");
      }
      return std::make_unique<IndexPortBoard>(config, clock, host);
    case HardwareKind::PnpIsa:
      // Zero is allowed here, unlike in CheckIsaBase, because the driver programs this card's base
      // later.
      if (config.ioBase > 0x3F8) Refuse(config, "I/O base above 0x3F8");
      if (config.irq > 15) Refuse(config, "interrupt above 15");
      return std::make_unique<PnpIsaCard>(config, clock, host);
    case HardwareKind::OffsetPorts:
      CheckCardBase(config);
      return std::make_unique<OffsetPortCard>(config, clock, host);
    case HardwareKind::AddressDataPair:
      CheckCardBase(config);
      return std::make_unique<PairPortCard>(config, clock, host);
    case HardwareKind::PcCardAttribute:
      CheckCardBase(config);
      if (config.attributeMemory == 0 || (config.attributeMemory & 0xFFF) != 0) {
        Refuse(config, "attribute memory not on a 4 KiB boundary");
      }
      return std::make_unique<AttributeCard>(config, clock, host);
    case HardwareKind::PciBridge:
      // Only the low twelve bits count: 0xE0004000 passes, 0xE0004800 does not, and zero is
      // accepted.
      if ((config.pciWindow & 0xFFF) != 0) Refuse(config, "window not on a 4 KiB boundary");
      if (config.pciSlot > 31) Refuse(config, "PCI slot above 31");
      return std::make_unique<PciBridgeBoard>(config, clock, host);
  }
  // Reached by a number cast to HardwareKind that has no case above. Refuse does not return, so no
  // result is needed.
  Refuse(config, "no such board");
}

}  // namespace

BoardSet::BoardSet(Scheduler& clock, BoardHost& host) : clock_(clock), host_(host) {}

BoardSet::~BoardSet() = default;

Board& BoardSet::Add(const BoardConfig& config) {
  for (const std::unique_ptr<Board>& other : boards_) {
    if (IsPcCard(config.kind) && IsPcCard(other->Kind()) &&
        other->Config().pcCardSocket == config.pcCardSocket) {
      Refuse(config, "PC Card socket " + std::to_string(config.pcCardSocket) + " already holds a card");
    }
  }
  std::unique_ptr<Board> board = Build(config, clock_, host_);
  if (config.kind == HardwareKind::PnpIsa) {
    // The first Plug and Play card brings the bus into being; later cards join the same one.
    if (!pnp_) {
      pnp_ = std::make_unique<PnpIsaBus>(host_);
      pnp_->Place();
    }
    // The cast holds because Build makes a PnpIsaCard for this kind. Moving the pointer into
    // boards_ later leaves the card at the same address.
    pnp_->Attach(static_cast<PnpIsaCard&>(*board));
  }
  board->Place();
  boards_.push_back(std::move(board));
  return *boards_.back();
}

}  // namespace sim
