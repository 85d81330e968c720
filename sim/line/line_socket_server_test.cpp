#include "line_socket_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "locked_scheduler.h"
#include "testsupport/temp_dir.h"

namespace sim::line {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The exchange's port as the server sees it: what reached it, and octets
// waiting for the line on B1.
struct Port : network::LineNetwork {
  struct Channel : network::BChannelNetwork {
    void FromTerminal(std::span<const std::uint8_t> octets) override { heard.insert(heard.end(), octets.begin(), octets.end()); }
    std::size_t ToTerminal(std::span<std::uint8_t> out) override {
      const std::size_t taken = std::min(out.size(), waiting.size());
      std::copy_n(waiting.begin(), taken, out.begin());
      waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(taken));
      return taken;
    }
    Bytes heard;
    Bytes waiting;
  };
  void Attach(network::LineSide* attached) override { side = attached; }
  void ReceiveFrame(std::span<const std::uint8_t> frame) override { frames.emplace_back(frame.begin(), frame.end()); }
  void Layer1Activated() override { calls.push_back("activated"); }
  void Layer1Deactivated() override { calls.push_back("deactivated"); }
  network::BChannelNetwork& BChannel(std::uint8_t channel) override { return channels.at(channel - 1); }

  network::LineSide* side = nullptr;
  std::vector<Bytes> frames;
  std::vector<std::string> calls;
  std::array<Channel, 2> channels;
};

// A machine's end of the socket, written from the framing's description.
class Machine {
 public:
  explicit Machine(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Machine() { Close(); }
  bool Connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Write(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads what came until nothing more comes for a tenth of a second.
  void Drain() {
    std::uint8_t buffer[4096];
    pollfd poll{fd_, POLLIN, 0};
    while (::poll(&poll, 1, 100) == 1 && ::read(fd_, buffer, sizeof(buffer)) > 0) {
    }
  }
  // Exactly `count` bytes within two seconds; fewer when the socket closes.
  Bytes Read(std::size_t count) {
    Bytes got(count);
    std::size_t have = 0;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (have < count && std::chrono::steady_clock::now() < deadline) {
      pollfd poll{fd_, POLLIN, 0};
      if (::poll(&poll, 1, 50) != 1) continue;
      const ssize_t n = ::read(fd_, got.data() + have, count - have);
      if (n <= 0) break;
      have += std::size_t(n);
    }
    got.resize(have);
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class LineSocketServerTest : public ::testing::Test {
 protected:
  // Moves the network's clock on in ticks until `done`, for two seconds at most.
  bool TickUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      clock_.AdvanceBy(LineSocketServer::B_TICK);
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  testsupport::TempDir dir_;
  const std::string path_ = dir_.File("line3");
  LockedScheduler clock_;
  Port port_;
  LineSocketServer server_{clock_, port_, 3, path_};
};

TEST_F(LineSocketServerTest, TheMachinesMessagesReachThePortAndThePortsReachTheMachine) {
  EXPECT_EQ(port_.side, &server_);
  Machine machine(path_);
  ASSERT_TRUE(machine.Connected());
  ASSERT_TRUE(TickUntil([&] { return server_.Connected(); }));
  // Layer 1 up, a frame, and a batch of B2 octets.
  machine.Write({1, 3, 0, 0, 1, 1, 2, 3, 0, 0, 3, 0x00, 0x01, 0x7F, 3, 3, 2, 0, 3, 0x7E, 0x12, 0x7E});
  ASSERT_TRUE(TickUntil([&] { return port_.channels[1].heard.size() == 3; }));
  EXPECT_EQ(port_.calls, std::vector<std::string>{"activated"});
  EXPECT_EQ(port_.frames, (std::vector<Bytes>{{0x00, 0x01, 0x7F}}));
  EXPECT_EQ(port_.channels[1].heard, (Bytes{0x7E, 0x12, 0x7E}));
  server_.TransmitFrame({0x02, 0x01, 0x01}, ReceiveFault::None);
  server_.DeactivateLayer1();
  // Frames go in order with the B channels' batches between them.
  std::vector<Bytes> messages;
  bool deactivation = false;
  for (int i = 0; i < 10 && !deactivation; ++i) {
    Bytes header = machine.Read(5);
    ASSERT_EQ(header.size(), 5u);
    Bytes payload = machine.Read(header[3] << 8 | header[4]);
    EXPECT_EQ(header[1], 3) << "line";
    if (header[0] != 3) messages.push_back(payload);
    deactivation = header[0] == 1 && payload == Bytes{0};
  }
  EXPECT_EQ(messages, (std::vector<Bytes>{{0x02, 0x01, 0x01}, {0}}));
}

// Each channel gets 80 octets a tick while layer 1 is up, idle where nothing
// waits; octets of the other side start once two batches wait.
TEST_F(LineSocketServerTest, TheNetworksClockPacesTheBChannels) {
  Machine machine(path_);
  ASSERT_TRUE(TickUntil([&] { return server_.Connected(); }));
  clock_.AdvanceBy(5 * LineSocketServer::B_TICK);
  EXPECT_EQ(machine.Read(1), Bytes{}) << "no octets while layer 1 is down";
  machine.Write({1, 3, 0, 0, 1, 1});
  ASSERT_TRUE(TickUntil([&] { return port_.calls.size() == 1; }));
  machine.Drain();
  // Each tick from here on sends one batch per channel. One octet short of
  // the start waits; then the last one comes.
  Bytes data(LineSocketServer::B_PLAYOUT_START);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  port_.channels[0].waiting.assign(data.begin(), data.end() - 1);
  Bytes b1;
  for (int tick = 0; tick < 4; ++tick) {
    clock_.AdvanceBy(LineSocketServer::B_TICK);
    if (tick == 0) port_.channels[0].waiting = {data.back()};
    for (std::uint8_t channel : {1, 2}) {
      const Bytes header = machine.Read(5);
      ASSERT_EQ(header, (Bytes{3, 3, channel, 0, LineSocketServer::B_BATCH})) << "tick " << tick;
      const Bytes octets = machine.Read(LineSocketServer::B_BATCH);
      if (channel == 1) {
        b1.insert(b1.end(), octets.begin(), octets.end());
      } else {
        EXPECT_EQ(octets, Bytes(LineSocketServer::B_BATCH, 0xFF));
      }
    }
  }
  // Idle, then the octets in order.
  Bytes expected(LineSocketServer::B_BATCH, 0xFF);
  std::copy_n(data.begin(), 3 * LineSocketServer::B_BATCH, std::back_inserter(expected));
  EXPECT_EQ(b1, expected);
}

// A lost machine is layer-1 loss for the port; a second machine is turned
// away while the first is there, and welcome once it has gone.
TEST_F(LineSocketServerTest, OneMachineAtATimeAndItsLossIsLayer1Loss) {
  auto first = std::make_unique<Machine>(path_);
  ASSERT_TRUE(TickUntil([&] { return server_.Connected(); }));
  first->Write({1, 3, 0, 0, 1, 1});
  ASSERT_TRUE(TickUntil([&] { return port_.calls.size() == 1; }));
  Machine second(path_);
  ASSERT_TRUE(second.Connected());
  clock_.AdvanceBy(LineSocketServer::B_TICK);
  EXPECT_EQ(second.Read(1), Bytes{}) << "closed at once";
  first.reset();
  ASSERT_TRUE(TickUntil([&] { return !server_.Connected(); }));
  EXPECT_EQ(port_.calls, (std::vector<std::string>{"activated", "deactivated"}));
  Machine third(path_);
  ASSERT_TRUE(TickUntil([&] { return server_.Connected(); }));
  third.Write({1, 3, 0, 0, 1, 1});
  ASSERT_TRUE(TickUntil([&] { return port_.calls.size() == 3; }));
}

TEST(LineSocketServer, APathItCannotListenOnIsRefusedByName) {
  LockedScheduler clock;
  Port port;
  EXPECT_THROW(
      {
        try {
          LineSocketServer server(clock, port, 1, "/nonexistent-directory/line1");
        } catch (const std::invalid_argument& fault) {
          EXPECT_NE(std::string(fault.what()).find("/nonexistent-directory/line1"), std::string::npos);
          throw;
        }
      },
      std::invalid_argument);
}

}  // namespace
}  // namespace sim::line
