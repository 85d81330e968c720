// Interrupt lines, raised and lowered by simulated devices. Deliveries run
// on the one interrupt-delivery thread, never inside the code that raised the
// line, so a line raised under an interrupt lock is served after the lock is
// released.
//
// Level-sensitive lines call the connected routines in connect order until
// one claims, and deliver again while the line stays asserted; 10,000
// deliveries without the line dropping stop the machine. Latched lines
// deliver once per rising edge, passing over all routines until a full pass
// has no claim.
#pragma once

#include <cstdint>

#include "ntdef.h"

namespace ntctl {

class InterruptLine {
 public:
  void Raise();
  void Lower();
  bool IsAsserted() const;
  ULONG Vector() const { return vector_; }
  // A delivery is one service of the line (level: each pass until a claim;
  // latched: each rising edge). Claimed when a routine returned TRUE in it.
  std::uint64_t ClaimedDeliveries() const;
  std::uint64_t UnclaimedDeliveries() const;

  struct State;
  explicit InterruptLine(ULONG vector);
  InterruptLine(const InterruptLine&) = delete;
  InterruptLine& operator=(const InterruptLine&) = delete;
  State& GetState() const { return *state_; }

 private:
  ULONG vector_;
  State* state_;  // lives as long as the machine
};

InterruptLine& GetInterruptLine(ULONG vector);

// Makes the nth IoConnectInterrupt from now fail (1 = the next one) with
// STATUS_INSUFFICIENT_RESOURCES; 0 clears it.
void FailInterruptConnect(unsigned nth);

}  // namespace ntctl
