// The serial side of an HSCX channel's receiver. Each time slot it takes the
// bits of the line: in HDLC mode it finds flags, removes inserted zeros,
// checks the FCS and puts the frame's octets and its status octet into the
// receive FIFO; in transparent mode the octets go in as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "chip_bus.h"
#include "receive_fault.h"
#include "receive_fifo.h"
#include "slot_format.h"

namespace sim {

class HscxReceiver {
 public:
  static constexpr UCHAR kStatusVfr = 0x80;
  static constexpr UCHAR kStatusCrcOk = 0x20;
  static constexpr UCHAR kStatusRab = 0x10;

  struct Events {
    bool rfo = false;
  };

  // Chip reset: hunting for a flag, no flag seen yet.
  void Reset();
  // Receiver reset: the frame on its way is dropped up to the next flag.
  void Hunt();
  // Lays a fault on the next frame received.
  void ArmFault(ReceiveFault fault) {
    fault_ = fault;
    unchangedBy_ = kNoSlot;
  }
  // RLI clears once the receiver has seen a flag.
  bool FlagSeen() const { return flagSeen_; }

  void Slot(UCHAR lineOctet, const SlotFormat& format, ReceiveFifo& fifo, Events& events);

 private:
  // The deframing state, less the octets held for a frame.
  struct BitState {
    bool hunting;
    int ones;
    unsigned octet;
    int octetBits;
    std::size_t octets;
    std::uint16_t fcs;
    bool flagSeen;
    ReceiveFault fault;
    bool operator==(const BitState&) const = default;
  };
  static constexpr unsigned kNoSlot = ~0u;

  BitState Bits() const { return {hunting_, ones_, octet_, octetBits_, octets_, fcs_, flagSeen_, fault_}; }
  void Bit(unsigned bit, ReceiveFifo& fifo, Events& events);
  void Flag(ReceiveFifo& fifo);
  void Octet(UCHAR octet, ReceiveFifo& fifo, Events& events);
  void Store(UCHAR octet, ReceiveFifo& fifo, Events& events);
  void AbortFrame(ReceiveFifo& fifo);
  void StartFrame();

  // Transparent assembly.
  unsigned stream_ = 0;
  int streamBits_ = 0;
  bool overflowing_ = false;

  // HDLC deframing.
  bool hunting_ = true;
  int ones_ = 0;
  unsigned octet_ = 0;
  int octetBits_ = 0;
  // The last two octets may be the FCS; they reach the FIFO only when a
  // further octet shows they were data.
  std::array<UCHAR, 2> held_{};
  std::size_t octets_ = 0;
  std::uint16_t fcs_ = 0;
  bool flagSeen_ = false;
  ReceiveFault fault_ = ReceiveFault::None;
  // The slot's bits and width that left the receiver between frames as they
  // found it (flag fill, at any bit offset), and so leave it again.
  unsigned unchangedBy_ = kNoSlot;
};

}  // namespace sim
