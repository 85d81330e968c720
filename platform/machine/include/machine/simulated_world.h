// The simulated world outside the machine: the boards its configuration
// places on the buses, the exchange with one S0 line per configured line,
// and each board's chips plugged into the line its Line value names. It is
// built before any driver looks for its hardware and taken down after the
// last driver has gone.
//
// Tests and tools reach the world through the functions below. Its events
// run on the platform's clock thread, one at a time; whatever touches the
// exchange, its lines, calls, links, taps, faults or far ends does so from
// inside RunInSimulation (or, on the virtual clock, while the machine is
// idle and the caller holds the clock).
#pragma once

#include <functional>
#include <string>

#include "boards/board_set.h"
#include "line/s0_line.h"
#include "network/exchange.h"
#include "ntdef.h"

namespace machine {

// The event the machine logs when the configuration's boards or lines
// cannot be built; the boot goes on without the simulated world.
inline constexpr ULONG kEventSimulationRefused = 9000;

// Builds the world from HKLM\SOFTWARE\Sorvant\Simulation (Boards, Lines,
// FarEnds and the Capture value) and starts the PC Card driver over its
// boards. A faulty configuration, a capture file that cannot be written
// included, is logged and nothing of it stays; returns false then. A board
// whose line is not configured stays unplugged when its Line is 0 (the
// value absent) and refuses the configuration otherwise.
bool BuildSimulatedWorld();
// Stops the PC Card driver and takes the world down in reverse; nothing
// happens when none was built.
void TearDownSimulatedWorld();

// Asks the next world built to capture its lines into `path` (pcapng), as
// the configuration's Capture value does.
void RequestCapture(const std::string& path);

// Runs `work` on the clock thread and waits for it; what it throws is
// thrown here. Not for the clock thread itself.
void RunInSimulation(const std::function<void()>& work);

// The world of the booted machine, for tests and tools; null while none is
// built, or for a line number that is not configured.
sim::BoardSet* SimulatedBoards();
sim::line::S0Line* SimulatedLine(ULONG number);
sim::network::Exchange* SimulatedExchange();
sim::network::LinePort* SimulatedLinePort(ULONG number);

}  // namespace machine
