// The boards of one machine, built from their configuration records and
// placed on the buses. Plug and Play cards share the Plug and Play ports.
#pragma once

#include <memory>
#include <vector>

#include "board.h"
#include "pnp_isa_bus.h"

namespace sim {

class BoardSet {
 public:
  BoardSet(Scheduler& clock, BoardHost& host);
  ~BoardSet();
  BoardSet(const BoardSet&) = delete;
  BoardSet& operator=(const BoardSet&) = delete;

  // Builds the board and places it; a configuration the board cannot have
  // (an interrupt its jumpers cannot select, a base its decoder cannot
  // reach) throws std::invalid_argument naming the fault.
  Board& Add(const BoardConfig& config);

  std::size_t Size() const { return boards_.size(); }
  Board& operator[](std::size_t index) { return *boards_[index]; }

 private:
  Scheduler& clock_;
  BoardHost& host_;
  std::vector<std::unique_ptr<Board>> boards_;
  // Destroyed before the cards it calls into.
  std::unique_ptr<PnpIsaBus> pnp_;
};

}  // namespace sim
