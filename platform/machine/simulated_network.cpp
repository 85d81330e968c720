/*
 * Builds one exchange with its far ends, adds every configured line to it and serves each line's
 * port at the socket path the line names. The constructor reads and checks the configuration on
 * the caller's thread, then builds everything through RunInSimulation, which waits for the work
 * and passes its exceptions on. The destructor takes the world down by the same route, so the
 * servers and the exchange come and go on the clock thread.
 */
#include "machine/simulated_network.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "core/platform_scheduler.h"
#include "line/line_registry.h"
#include "line/line_socket_server.h"
#include "machine/simulated_world.h"
#include "placed_exchange.h"

namespace machine {

struct SimulatedNetwork::World {
  sim::PlatformScheduler clock;
  PlacedExchange network{clock};
  std::map<ULONG, std::string> paths;
  // Served last, they leave their ports first.
  std::vector<std::unique_ptr<sim::line::LineSocketServer>> servers;
};

SimulatedNetwork::SimulatedNetwork() {
  const std::vector<sim::line::PlacedLine> lines = sim::line::ReadLinePlacement();
  const std::vector<sim::line::PlacedFarEnd> farEnds = sim::line::ReadFarEndPlacement();
  const std::optional<std::string> capturePath = sim::line::ReadCapturePath();
  if (lines.empty()) throw std::invalid_argument("network: the configuration has no lines");
  for (const sim::line::PlacedLine& line : lines) {
    if (!line.networkSocket)
      throw std::invalid_argument("network: line " + std::to_string(line.number) + " has no NetworkSocket");
  }
  // Built and taken down on the clock thread, where its events run.
  RunInSimulation([&] {
    auto world = std::make_unique<World>();
    world->network.Place(farEnds, capturePath);
    for (const sim::line::PlacedLine& line : lines) {
      sim::network::LinePort& port = world->network.AddLine(line.config);
      world->servers.push_back(std::make_unique<sim::line::LineSocketServer>(
          world->clock, port, static_cast<std::uint8_t>(line.number), *line.networkSocket));
      world->paths[line.number] = *line.networkSocket;
    }
    // Handed over only when complete: if a line fails halfway, the local world is destroyed here,
    // still on the clock thread.
    world_ = std::move(world);
  });
}

SimulatedNetwork::~SimulatedNetwork() {
  RunInSimulation([this] { world_.reset(); });
}

// The map is ordered by key, so the lines are listed by ascending number.
std::vector<std::string> SimulatedNetwork::Lines() const {
  std::vector<std::string> lines;
  for (const auto& [number, path] : world_->paths) lines.push_back("line " + std::to_string(number) + ": " + path);
  return lines;
}

}  // namespace machine
