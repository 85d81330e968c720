// The exchange of a simulated world with the far ends and the capture that
// the configuration places on it, for the machine's own world and for the
// network process alike. Members go in reverse: the exchange before its far
// ends, and the capture is closed last.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "line/far_end_registry.h"
#include "network/exchange.h"
#include "network/network_capture.h"

namespace machine {

struct PlacedExchange {
  explicit PlacedExchange(sim::Scheduler& scheduler) : clock(scheduler), exchange(scheduler) {}

  // Opens the capture and attaches the far ends; throws std::invalid_argument
  // naming the capture when it cannot be written.
  void Place(const std::vector<sim::line::PlacedFarEnd>& farEnds, const std::optional<std::string>& capturePath);
  // A line of the exchange, shown in the capture.
  sim::network::LinePort& AddLine(const sim::network::LineConfig& config);

  sim::Scheduler& clock;
  std::unique_ptr<sim::network::NetworkCapture> capture;
  sim::line::FarEndSet farEnds;
  sim::network::Exchange exchange;
};

}  // namespace machine
