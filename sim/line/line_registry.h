// Where the machine's configuration describes its S0 lines. Each line is a
// key HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Lines\<n>, n a decimal
// number that the boards name in their Line value. Its values, all optional:
//
//   Numbers       REG_MULTI_SZ, the line's directory numbers, digits only;
//                 calls to them are routed to the line
//   Variant       REG_SZ, the call control protocol by name: "DSS1" (the
//                 default), "DSS1 ES", "1TR6", "5ESS", "DMS-100", "NI-1",
//                 "AT&T PBX" or "5ESS family"
//   PointToPoint  REG_DWORD 0 or 1; 1: one terminal on TEI 0, no TEI
//                 management
//   SPIDs         REG_MULTI_SZ, the SPIDs the network accepts, digits only;
//                 only for a variant that initialises its terminals. The
//                 n-th SPID serves the n-th number and gets USID 0, TID n.
//   SpidAnswers   REG_MULTI_SZ, one answer per SPID: "accept" (the
//                 default), "reject", "repeat" or "ignore"
//
// Far ends are numbers that answer without a line behind them: the key
// HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\FarEnds holds one REG_SZ
// value per number, named after the number: "echo", "hold", "ring", "busy",
// "congestion" or "reject <cause>" with a cause from 1 to 127.
//
// Any other value, a value of the wrong type, an empty or non-digit entry,
// an unknown variant or SPIDs on a variant without them is refused, naming
// the line and the value.
#pragma once

#include <string>
#include <vector>

#include "network/scripted_far_end.h"
#include "network/line_port.h"
#include "ntdef.h"

namespace sim::line {

struct PlacedLine {
  ULONG number;  // the <n> of the line's key
  network::LineConfig config;
};

// The lines of the machine's registry, in number order; none when the Lines
// key is missing. Throws std::invalid_argument naming the line and value.
std::vector<PlacedLine> ReadLinePlacement();

struct PlacedFarEnd {
  std::string number;
  network::FarEndScript script;
};

// The far ends of the machine's registry; none when the key is missing.
// Throws std::invalid_argument naming the number and what is wrong.
std::vector<PlacedFarEnd> ReadFarEndPlacement();

}  // namespace sim::line
