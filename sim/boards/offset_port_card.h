// The PC Card on offset ports (kind 4), whose I/O window the system's PC Card
// driver sets up: the address latch at base+4, the ISAC's data at base+1 and
// the HSCX's at base+2. It has no reset and no board registers.
#pragma once

#include "board.h"

namespace sim {

class OffsetPortCard : public Board {
 public:
  OffsetPortCard(const BoardConfig& config, Scheduler& clock, BoardHost& host);
  const char* Name() const override { return "offset-port PC Card"; }

 protected:
  UCHAR PortRead(USHORT port) override;
  void PortWrite(USHORT port, UCHAR value) override;
  bool LineLevel() const override { return ChipsInterrupt(); }
  Placement WantedPlacement() const override;

 private:
  UCHAR latch_ = 0;
};

}  // namespace sim
