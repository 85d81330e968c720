// Far ends are numbers that answer without a line behind them: the key
// HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\FarEnds holds one REG_SZ
// value per number, named after the number: "echo", "hold", "ring",
// "busy", "congestion" or "reject <cause>" with a cause from 1 to 127.
// A far end that takes calls may go on with options, each a word and its
// number (times in milliseconds, 1 to 3600000):
//
//   progress D       a progress indicator with description D (1 to 127)
//                    before alerting; may be given several times
//   answer-after MS  answers this long after alerting (500)
//   clear-after MS   clears this long after answering,
//   cause C          with cause C (1 to 127; 16, normal clearing)
//   echo-delay MS    an echoing far end sends its octets back this late
//   progress-in M    where the progress indicators go: "progress" (PROGRESS
//                    messages before alerting, the default), "proceeding"
//                    (the caller's CALL PROCEEDING) or "alerting"
//
// and the display and charging options of network/call_information_text.h
// ("charging aoc-units units 2 interval 10000", "display-connect hello"),
// which the network tells the caller of the far end;
//
// for example "echo answer-after 2000 clear-after 30000 cause 31".
//
// A value whose first word is "modem" places a modem far end, written as
// network/modem_far_end_text.h says: "modem v22bis answering v42 echo", or
// "modem v21 call 4711" for one that also calls a line's number; one
// whose first word is "fax" a fax far end, written as
// network/fax_far_end_text.h says: "fax answering send 2 no-ecm".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "network/exchange.h"
#include "network/fax_far_end.h"
#include "network/modem_far_end.h"
#include "network/scripted_far_end.h"

namespace sim::line {

struct PlacedFarEnd {
  std::string number;
  network::FarEndScript script;
  // Set for a modem or a fax far end, which have no script.
  std::optional<network::ModemFarEndConfig> modem{};
  std::optional<network::FaxFarEndConfig> fax{};
};

// The far ends of the machine's registry; none when the key is missing.
// Throws std::invalid_argument naming the number and what is wrong.
std::vector<PlacedFarEnd> ReadFarEndPlacement();

// The modem and fax far ends placed on an exchange, which they outlive.
struct FarEndSet {
  // Attaches each of `farEnds` to `exchange`, running on `clock`.
  void Place(Scheduler& clock, network::Exchange& exchange, const std::vector<PlacedFarEnd>& farEnds);

  std::vector<std::unique_ptr<network::ModemFarEnd>> modems;
  std::vector<std::unique_ptr<network::FaxFarEnd>> faxes;
};

}  // namespace sim::line
