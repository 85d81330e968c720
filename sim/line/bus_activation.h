// Layer 1 of the S0 bus as the network termination runs it: the INFO state
// the terminals receive, what moves it (a terminal's activation request, the
// network's own decisions, the step timer of a running sequence), and the
// indication each move shows at the terminals' ISACs. One table, one lookup.
#pragma once

#include <cstdint>

#include "chips/chip_bus.h"
#include "line_settings.h"

namespace sim::line {

enum class BusState : std::uint8_t {
  Deactivated,    // INFO 0 both ways
  Synchronising,  // INFO 2 sent, the terminals not yet in frame; AR comes next
  Resyncing,      // the same, but INFO 4 follows without AR being shown
  Pending,        // INFO 2 framed at the terminals, awaiting INFO 3
  Active,         // INFO 4: D and B channels carry
  FramingLost,    // a signal without framing
  Deactivating,   // INFO 0 after activity, DI still to come
};

enum class BusEvent : std::uint8_t {
  TerminalRequest,       // INFO 1: a terminal commanded AR8 or AR10
  NetworkActivate,       // the exchange wants the line
  NetworkDeactivate,     // the exchange lets the idle line go
  TerminalsLoseFraming,  // the terminals lose the framing of INFO 4
  NetworkLosesFraming,   // the network termination loses INFO 3
  Step,                  // the running sequence moves on
};

// What the terminals' receivers make of the line; each terminal shows it as
// its ISAC's C/I indication.
enum class BusSignal : std::uint8_t { Deactivated, DeactivationRequest, Resync, ActivationRequest, Activated };

// When the next Step comes after a row.
enum class StepTimer : std::uint8_t { None, Signal, FramingLoss };

struct BusRow {
  BusState state;
  BusEvent event;
  bool (*applies)(const LineSettings&);  // nullptr: always
  BusSignal signal;
  BusState next;
  StepTimer step;
};

// The row for the event in that state under these settings, or nullptr: the
// event changes nothing then.
const BusRow* FindBusRow(BusState state, BusEvent event, const LineSettings& settings);

// The C/I code a terminal shows for the signal; `priority10` for a terminal
// that last asked with AR10.
UCHAR IndicationCode(BusSignal signal, bool priority10);

const char* BusStateName(BusState state);

}  // namespace sim::line
