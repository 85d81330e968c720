/*
 * Opens the optional capture, places the far ends and declares added lines in the capture; Place
 * goes before AddLine, which declares a line only once the capture exists.
 */
#include "placed_exchange.h"

#include <stdexcept>

namespace machine {

void PlacedExchange::Place(const std::vector<sim::line::PlacedFarEnd>& farEnds,
                           const std::optional<std::string>& capturePath) {
  if (capturePath) {
    capture = std::make_unique<sim::network::NetworkCapture>(*capturePath);
    if (!capture->Ok()) throw std::invalid_argument("Capture \"" + *capturePath + "\" cannot be written");
    // The capture observes the exchange before any far end is placed on it.
    exchange.AddObserver(capture.get());
  }
  this->farEnds.Place(clock, exchange, farEnds);
}

sim::network::LinePort& PlacedExchange::AddLine(const sim::network::LineConfig& config) {
  sim::network::LinePort& port = exchange.AddLine(config);
  if (capture) capture->DeclareLine(port.Config());
  return port;
}

}  // namespace machine
