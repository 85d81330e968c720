// The network of a line reached over a connected stream socket, with the
// messages of line_message.h. The line calls it on the scheduler's thread;
// a reader thread of its own takes what the network sends and hands it to
// the line as scheduler events, so the line is only ever called there too.
// B-channel octets from the network wait until the bus takes them, one per
// frame; what the terminals send goes out in batches. A socket that closes
// or breaks the framing is layer-1 loss for the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/scheduler.h"
#include "line_message.h"
#include "network/line_network.h"

namespace sim::line {

class SocketLineNetwork : public network::LineNetwork {
 public:
  // How many octets of one B channel the line sends in one message.
  static constexpr std::size_t B_BATCH = 80;

  // Takes `socket`, connected to the network, for line `line`.
  SocketLineNetwork(Scheduler& clock, int socket, std::uint8_t line);
  ~SocketLineNetwork() override;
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

  bool Lost() const;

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
    std::vector<std::uint8_t> toNetwork_;  // scheduler's thread only
    std::mutex mutex_;
    std::deque<std::uint8_t> toTerminal_;
  };

  void Send(LineMessageType type, std::uint8_t channel, std::vector<std::uint8_t> payload);
  void Read();
  void Dispatch(const LineMessage& message);
  void Later(std::function<void()> action);
  void LoseSocket();

  Scheduler& clock_;
  const int socket_;
  const std::uint8_t line_;
  network::LineSide* side_ = nullptr;  // scheduler's thread only
  std::array<Channel, 2> channels_{Channel(*this, 1), Channel(*this, 2)};
  mutable std::mutex mutex_;
  bool lost_ = false;
  std::set<Scheduler::EventId> later_;
  std::thread reader_;
};

}  // namespace sim::line
