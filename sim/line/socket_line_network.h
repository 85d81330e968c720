// The network of a line reached over a connected stream socket, with the
// messages of line_message.h. The line calls it on the scheduler's thread,
// and what the network sends reaches the line there too. B-channel octets
// from the network wait in a playout buffer until the bus takes them, one
// per frame; what the terminals send goes out in batches. A socket that
// closes or breaks the framing is layer-1 loss for the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "line_message_socket.h"
#include "network/line_network.h"
#include "network/playout_buffer.h"

namespace sim::line {

class SocketLineNetwork : public network::LineNetwork {
 public:
  // How many octets of one B channel the line sends in one message.
  static constexpr std::size_t B_BATCH = 80;
  // The octets of a channel the line holds before it plays them (80 ms),
  // and the most it keeps for a bus that does not take them (240 ms).
  static constexpr std::size_t B_PLAYOUT_START = 8 * B_BATCH;
  static constexpr std::size_t B_PLAYOUT_LIMIT = 24 * B_BATCH;

  // Takes `socket`, connected to the network, for line `line`.
  SocketLineNetwork(Scheduler& clock, int socket, std::uint8_t line);
  SocketLineNetwork(const SocketLineNetwork&) = delete;
  SocketLineNetwork& operator=(const SocketLineNetwork&) = delete;

  // Connects to the Unix-domain socket at `path`; throws std::invalid_argument
  // naming the path when nobody listens there.
  static int Connect(const std::string& path);

  // network::LineNetwork
  void Attach(network::LineSide* side) override;
  void ReceiveFrame(std::span<const std::uint8_t> frame) override;
  void Layer1Activated() override;
  void Layer1Deactivated() override;
  network::BChannelNetwork& BChannel(std::uint8_t channel) override { return channels_.at(channel - 1); }

  bool Lost() const { return socket_->Lost(); }

 private:
  class Channel : public network::BChannelNetwork {
   public:
    Channel(SocketLineNetwork& network, std::uint8_t number) : network_(network), number_(number) {}
    void FromTerminal(std::span<const std::uint8_t> octets) override;
    std::size_t ToTerminal(std::span<std::uint8_t> out) override;
    void FromNetwork(std::span<const std::uint8_t> octets);

   private:
    SocketLineNetwork& network_;
    std::uint8_t number_;
    std::vector<std::uint8_t> toNetwork_;
    // The bus takes octets under the line's lock, on the scheduler's thread too.
    std::mutex mutex_;
    network::PlayoutBuffer toTerminal_{B_PLAYOUT_START, B_PLAYOUT_LIMIT};
  };

  void Receive(const LineMessage& message);

  network::LineSide* side_ = nullptr;
  std::array<Channel, 2> channels_{Channel(*this, 1), Channel(*this, 2)};
  // Last, so that its events stop before the rest goes.
  std::optional<LineMessageSocket> socket_;
};

}  // namespace sim::line
