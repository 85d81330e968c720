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
//
// Several devices may drive one line, as on a shared PCI line or two ISA
// cards jumpered to one IRQ: the line is asserted while any of its sources
// asserts it, so one device dropping its output does not hide another's.
#pragma once

#include <cstdint>

#include "ntdef.h"

namespace ntctl {

class InterruptLine {
 public:
  // The line's default source, for a device that has the line to itself.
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
  friend class InterruptSource;
  ULONG NewSource();
  void Assert(ULONG source, bool asserted);

  ULONG vector_;
  State* state_;  // lives as long as the machine
};

// One device's output onto a line, apart from every other device's. It
// stops asserting the line when it goes away.
class InterruptSource {
 public:
  explicit InterruptSource(InterruptLine& line);
  ~InterruptSource();
  InterruptSource(const InterruptSource&) = delete;
  InterruptSource& operator=(const InterruptSource&) = delete;

  void Raise() { line_.Assert(id_, true); }
  void Lower() { line_.Assert(id_, false); }
  InterruptLine& Line() const { return line_; }

 private:
  InterruptLine& line_;
  ULONG id_;
};

InterruptLine& GetInterruptLine(ULONG vector);

// Makes the nth IoConnectInterrupt from now fail (1 = the next one) with
// STATUS_INSUFFICIENT_RESOURCES; 0 clears it.
void FailInterruptConnect(unsigned nth);

}  // namespace ntctl
