// The network's end of one line served on a Unix-domain socket: it listens
// at the line's path and takes one machine at a time (a second one is turned
// away while the first is there). For the network's port it is the line:
// D-channel frames and layer-1 changes cross as messages of line_message.h,
// and the network's clock paces the B channels, 80 octets of each every
// 10 ms while the machine's layer 1 is up. A socket that is lost is layer-1
// loss for the port, and the next machine may connect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "line_message_socket.h"
#include "network/line_network.h"
#include "network/playout_buffer.h"

namespace sim::line {

class LineSocketServer : public network::LineSide {
 public:
  static constexpr SimTime B_TICK = 10 * kMillisecond;
  static constexpr std::size_t B_BATCH = 80;
  // What another line sends waits for four batches before it plays, so that
  // a batch arriving late does not cut a frame (at most a second waits).
  static constexpr std::size_t B_PLAYOUT_START = 4 * B_BATCH;
  static constexpr std::size_t B_PLAYOUT_LIMIT = 8000;

  // Listens at `path` for line `line` of `port`, on `clock`'s thread from
  // the next tick on. Throws std::invalid_argument naming the path when it
  // cannot listen there.
  LineSocketServer(Scheduler& clock, network::LineNetwork& port, std::uint8_t line, const std::string& path);
  ~LineSocketServer() override;
  LineSocketServer(const LineSocketServer&) = delete;
  LineSocketServer& operator=(const LineSocketServer&) = delete;

  bool Connected() const { return socket_.has_value(); }

  // network::LineSide
  void TransmitFrame(std::vector<std::uint8_t> frame, ReceiveFault fault) override;
  void ActivateLayer1() override;
  void DeactivateLayer1() override;

 private:
  void Tick();
  void Accept();
  void Receive(const LineMessage& message);
  void HangUp();
  void PaceBChannels();

  Scheduler& clock_;
  network::LineNetwork& port_;
  const std::uint8_t line_;
  const std::string path_;
  int listener_ = -1;
  bool layer1Up_ = false;
  bool lost_ = false;
  std::array<network::PlayoutBuffer, 2> toLine_{network::PlayoutBuffer(B_PLAYOUT_START, B_PLAYOUT_LIMIT),
                                                network::PlayoutBuffer(B_PLAYOUT_START, B_PLAYOUT_LIMIT)};
  SimTime nextTick_ = 0;
  std::optional<Scheduler::EventId> tick_;
  std::optional<LineMessageSocket> socket_;
};

}  // namespace sim::line
