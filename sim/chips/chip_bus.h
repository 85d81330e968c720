// The host side of a chip as a board wires it: register reads and writes at the
// address the board has latched, a reset input and an interrupt output.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

using UCHAR = std::uint8_t;

class ChipBus {
 public:
  using InterruptOutput = std::function<void(bool asserted)>;

  virtual ~ChipBus() = default;

  // One data access at a latched register address. Inside the FIFO range every
  // access moves the FIFO pointer by one octet.
  virtual UCHAR Read(UCHAR reg) = 0;
  virtual void Write(UCHAR reg, UCHAR value) = 0;

  // While held, the chip sits at its reset values and ignores writes; a pulse
  // is a hold and a release.
  virtual void SetReset(bool held) = 0;

  // Called on every change of the output, never twice with the same level.
  virtual void ConnectInterrupt(InterruptOutput output) = 0;
  virtual bool InterruptAsserted() const = 0;

  // A chip that does not answer (pulled card, dead board) reads 0xFF on every
  // register, takes no writes and raises no interrupt.
  virtual void SetAnswering(bool answering) = 0;
};

}  // namespace sim
