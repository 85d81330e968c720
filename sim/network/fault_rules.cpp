/*
 * Says which way a D-channel fault can act and words the mark left on a frame that a fault met.
 * These are pure functions of their arguments: applying, counting and timing faults is not done
 * here. Each switch names its cases without a default, and a value outside them falls to the
 * neutral answer below the switch, false or a bare "fault".
 */
#include "fault_rules.h"

namespace sim::network {
namespace {

// Whole milliseconds, rounded down: 1.5 ms reads "1 ms" and anything under a millisecond reads "0
// ms".
std::string Milliseconds(SimTime duration) { return std::to_string(duration / kMillisecond) + " ms"; }

}  // namespace

bool FaultGoesTo(DFrameFaultAction action, FaultDirection direction) {
  switch (action) {
    case DFrameFaultAction::BadFcs:
    case DFrameFaultAction::Abort:
    case DFrameFaultAction::DataOverflow:
    case DFrameFaultAction::FrameOverflow:
      return direction == FaultDirection::ToTerminal;
    case DFrameFaultAction::FrameReject:
    case DFrameFaultAction::FrameRejectShort:
    case DFrameFaultAction::ReceiverBusy:
      return direction == FaultDirection::ToNetwork;
    // Losing or delaying a frame needs nothing from the terminal's receiver or from the link's
    // answers, so it fits both directions.
    case DFrameFaultAction::Drop:
    case DFrameFaultAction::Delay:
      return true;
  }
  return false;
}

std::string DescribeFault(const DFrameFault& fault) {
  switch (fault.action) {
    case DFrameFaultAction::Drop: return "fault: dropped";
    case DFrameFaultAction::Delay: return "fault: delayed " + Milliseconds(fault.duration);
    case DFrameFaultAction::BadFcs: return "fault: sent with a bad FCS";
    case DFrameFaultAction::Abort: return "fault: sent aborted";
    case DFrameFaultAction::DataOverflow: return "fault: sent into a receive data overflow";
    case DFrameFaultAction::FrameOverflow: return "fault: lost in a receive frame overflow";
    case DFrameFaultAction::FrameReject: return "fault: answered with FRMR";
    case DFrameFaultAction::FrameRejectShort: return "fault: answered with a 6-octet FRMR";
    case DFrameFaultAction::ReceiverBusy: return "fault: receiver busy for " + Milliseconds(fault.duration);
  }
  return "fault";
}

// The channel, direction and count stay out of the text; only the two holding actions add a
// number, their duration.
std::string DescribeFault(const BChannelFault& fault) {
  switch (fault.action) {
    case BChannelFaultAction::DropOctets: return "fault: octets dropped before this frame ended";
    case BChannelFaultAction::CorruptOctets: return "fault: octets inverted before this frame ended";
    case BChannelFaultAction::HoldOctets: return "fault: octets held back " + Milliseconds(fault.duration);
    case BChannelFaultAction::DropFrame: return "fault: dropped";
    case BChannelFaultAction::CorruptFrame: return "fault: sent on with a bad FCS";
    case BChannelFaultAction::HoldFrame: return "fault: held back " + Milliseconds(fault.duration);
  }
  return "fault";
}

}  // namespace sim::network
