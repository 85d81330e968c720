// The PC Card with an address/data port pair (kind 12): the address written
// at base selects a register of the local bus, base+2 carries its data.
#pragma once

#include "board.h"
#include "local_bus.h"

namespace sim {

class PairPortCard : public Board {
 public:
  PairPortCard(const BoardConfig& config, Scheduler& clock, BoardHost& host);
  const char* Name() const override { return "address/data pair PC Card"; }
  bool TerminationOn() const;

 protected:
  UCHAR PortRead(USHORT port) override;
  void PortWrite(USHORT port, UCHAR value) override;
  bool LineLevel() const override { return localBus_.InterruptPending(); }
  Placement WantedPlacement() const override;
  void OnInsert() override { localBus_.Reset(); }

 private:
  LocalBus localBus_;
  UCHAR latch_ = 0;
};

}  // namespace sim
