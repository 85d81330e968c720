// The simulated network as a process of its own: the exchange with its far
// ends and capture, built from HKLM\SOFTWARE\Sorvant\Simulation (Lines,
// FarEnds and the Capture value) of the machine's registry, serving each
// line on the Unix-domain socket its NetworkSocket value names. Machines in
// other processes whose lines name the same sockets reach it there. It runs
// on the platform's clock, in real time.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace machine {

class SimulatedNetwork {
 public:
  // Throws std::invalid_argument for a configuration it cannot serve: a
  // faulty line or far end, a line without a NetworkSocket, a capture that
  // cannot be written or a socket it cannot listen on.
  SimulatedNetwork();
  // Stops serving the lines and removes their sockets; the capture is closed.
  ~SimulatedNetwork();
  SimulatedNetwork(const SimulatedNetwork&) = delete;
  SimulatedNetwork& operator=(const SimulatedNetwork&) = delete;

  // "line N: PATH" for each line served.
  std::vector<std::string> Lines() const;

 private:
  struct World;
  std::unique_ptr<World> world_;
};

}  // namespace machine
