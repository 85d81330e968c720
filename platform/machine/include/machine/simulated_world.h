// The simulated world outside the machine: the boards its configuration
// places on the buses, the exchange with one S0 line per configured line,
// and each board's chips plugged into the line its Line value names. It is
// built before any driver looks for its hardware and taken down after the
// last driver has gone.
#pragma once

#include <string>

#include "boards/board_set.h"
#include "line/s0_line.h"
#include "ntdef.h"

namespace machine {

// The event the machine logs when the configuration's boards or lines
// cannot be built; the boot goes on without the simulated world.
inline constexpr ULONG kEventSimulationRefused = 9000;

// Builds the world from HKLM\SOFTWARE\Sorvant\Simulation (Boards and Lines)
// and starts the PC Card driver over its boards. A faulty configuration is
// logged and nothing of it stays; returns false then. A board whose line is
// not configured stays unplugged when its Line is 0 (the value absent) and
// refuses the configuration otherwise.
bool BuildSimulatedWorld();
// Stops the PC Card driver and takes the world down in reverse; nothing
// happens when none was built.
void TearDownSimulatedWorld();

// The world of the booted machine, for tests and tools; null or 0 while
// none is built, or for a line number that is not configured.
sim::BoardSet* SimulatedBoards();
sim::line::S0Line* SimulatedLine(ULONG number);

}  // namespace machine
