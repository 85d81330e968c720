// The faults a test or the configuration can lay on a line: what happens to
// which D-channel frame or B-channel octets, in which direction. They never
// fire unless asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scheduler.h"

namespace sim::network {

enum class FaultDirection : std::uint8_t { ToTerminal, ToNetwork };

// Which frames of a direction a fault takes, counted from the moment it is armed.
struct FaultSelection {
  enum class Kind : std::uint8_t {
    Nth,          // the nth frame (1: the next one), once
    Probability,  // each frame with `probability`, drawn from a generator seeded with `seed`
    All,
  };
  Kind kind = Kind::Nth;
  std::uint32_t nth = 1;
  double probability = 0;
  std::uint32_t seed = 0;
};

enum class DFrameFaultAction : std::uint8_t {
  Drop,
  Delay,             // the frame goes on `duration` later
  BadFcs,            // to the terminal: its ISAC receives the frame with a bad FCS,
  Abort,             //   aborted,
  DataOverflow,      //   with its receive FIFO overrun inside the frame,
  FrameOverflow,     //   or loses it for want of FIFO space
  FrameReject,       // from the terminal: the frame is not handled; its link answers FRMR (8 octets)
  FrameRejectShort,  //   the same with a 6-octet FRMR
  ReceiverBusy,      // from the terminal: the frame's link is busy (RNR) for `duration`, from this frame on
};

struct DFrameFault {
  FaultDirection direction = FaultDirection::ToTerminal;
  FaultSelection selection;
  DFrameFaultAction action = DFrameFaultAction::Drop;
  SimTime duration = 0;
};

enum class BChannelFaultAction : std::uint8_t {
  DropOctets,     // the next `count` octets are lost
  CorruptOctets,  // the next `count` octets arrive inverted
  HoldOctets,     // every octet is held back `duration`, for `duration` from now
  DropFrame,      // the `count`-th HDLC frame is lost
  CorruptFrame,   // the `count`-th HDLC frame arrives with a bad FCS
  HoldFrame,      // the `count`-th HDLC frame arrives `duration` late
};

struct BChannelFault {
  std::uint8_t channel = 1;  // 1 or 2
  FaultDirection direction = FaultDirection::ToTerminal;
  BChannelFaultAction action = BChannelFaultAction::DropOctets;
  std::uint32_t count = 1;
  SimTime duration = 0;
};

struct LineFaults {
  // The network's LAPD answers nothing and sends nothing on the line.
  bool muteLapd = false;
  std::vector<DFrameFault> dChannel;
  std::vector<BChannelFault> bChannel;
};

// Whether a D-channel fault of this kind can meet frames going that way:
// receive faults only reach a terminal, the link's answers only come from one.
bool FaultGoesTo(DFrameFaultAction action, FaultDirection direction);

// How the capture marks a frame a fault met, e.g. "fault: dropped".
std::string DescribeFault(const DFrameFault& fault);
std::string DescribeFault(const BChannelFault& fault);

}  // namespace sim::network
