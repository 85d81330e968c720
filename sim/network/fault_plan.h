// Faults as a configuration writes them, one per text (the line's "Faults"
// value holds one per entry). Words are separated by spaces:
//
//   mute                                   the network's LAPD answers nothing
//   ACTION DIRECTION SELECTION             a D-channel fault
//     ACTION     drop | delay MS | bad-fcs | abort | overflow | frame-overflow
//                (these four to-terminal only) | frmr | frmr-short | busy MS
//                (these three to-network only)
//     DIRECTION  to-terminal | to-network
//     SELECTION  frame N | probability P seed S | all
//   bC ACTION DIRECTION [frame N]          a fault on B channel C (1 or 2)
//     ACTION     drop-octets N | corrupt-octets N | hold-octets MS
//                | drop | corrupt | hold MS (these three need "frame N")
//
// MS is a number of milliseconds from 1 to 3600000, N a count from 1, P a
// decimal fraction above 0 and at most 1, S a seed from 0.
//
// Examples: "drop to-network frame 3", "delay 200 to-terminal all",
// "drop to-terminal probability 0.25 seed 7", "b1 corrupt to-terminal frame 2".
#pragma once

#include <string>
#include <string_view>

#include "fault_rules.h"

namespace sim::network {

// Adds the fault `text` describes to `faults`. Returns what is wrong with the
// text, or an empty string when it was taken; a faulty text changes nothing.
std::string ReadFault(std::string_view text, LineFaults& faults);

}  // namespace sim::network
