/*
 * Tests the socket-backed port against a peer that speaks the framing byte by byte. The fixture
 * makes a socket pair, gives one end to the network object with a recording side attached, and
 * keeps the other for the test. Incoming traffic is written, run through the scheduler by RunUntil
 * and compared with the record; outgoing traffic is read back from the far end.
 */
#include "socket_line_network.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "locked_scheduler.h"

namespace sim::line {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Both layer-1 calls share one list so that their order can be checked; the order between a call
// and a frame is not recorded.
struct Heard : network::LineSide {
  void TransmitFrame(std::vector<std::uint8_t> frame, ReceiveFault fault) override {
    frames.push_back(frame);
    EXPECT_EQ(fault, ReceiveFault::None);
  }
  void ActivateLayer1() override { calls.push_back("activate"); }
  void DeactivateLayer1() override { calls.push_back("deactivate"); }
  std::vector<Bytes> frames;
  std::vector<std::string> calls;
};

// The network's end of the socket, written from the framing's description.
class SocketLineNetworkTest : public ::testing::Test {
 protected:
  SocketLineNetworkTest() { Open(); }
  ~SocketLineNetworkTest() override { Close(); }
  void Open() {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    far_ = ends[1];
    // A test may reopen the fixture in a loop, and calls from the round before must not count.
    heard_ = Heard{};
    network_ = std::make_unique<SocketLineNetwork>(clock_, ends[0], 7);
    network_->Attach(&heard_);
  }
  void Close() {
    // The network goes first, so that it cannot take the closing of the far end for a loss.
    // Setting far_ to -1 lets Close run twice without closing a descriptor twice.
    network_.reset();
    if (far_ >= 0) ::close(far_);
    far_ = -1;
  }
  void Write(const Bytes& bytes) { ASSERT_EQ(::write(far_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads exactly `count` bytes within two seconds.
  Bytes ReadFar(std::size_t count) {
    Bytes got(count);
    std::size_t have = 0;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (have < count && std::chrono::steady_clock::now() < deadline) {
      pollfd poll{far_, POLLIN, 0};
      // Waits in slices of 50 ms so that the deadline is looked at again. A stream may also
      // deliver the bytes in pieces, hence the running count.
      if (::poll(&poll, 1, 50) != 1) continue;
      const ssize_t n = ::read(far_, got.data() + have, count - have);
      if (n <= 0) break;
      have += std::size_t(n);
    }
    got.resize(have);
    return got;
  }
  // Runs the line's events until `done` or two seconds have passed.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      clock_.RunDue();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  LockedScheduler clock_;
  Heard heard_;
  int far_ = -1;
  std::unique_ptr<SocketLineNetwork> network_;
};

TEST_F(SocketLineNetworkTest, TheNetworksMessagesReachTheLineOnItsClock) {
  // Activate, one D frame, and the B-channel octets the line holds before it
  // plays them, cut across two writes.
  Bytes octets(SocketLineNetwork::B_PLAYOUT_START);
  // The values wrap at 256, so a lost or shifted octet shows in the comparison.
  for (std::size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<std::uint8_t>(i);
  // Each message is type, line, channel, a length of two bytes with the high one first, then the
  // payload. The 640 octets are announced as 2 and 0x80.
  Bytes stream{1, 7, 0, 0, 1, 1, 2, 7, 0, 0, 3, 0x02, 0xFF, 0x7F, 3, 7, 2,
                static_cast<std::uint8_t>(octets.size() >> 8), static_cast<std::uint8_t>(octets.size() & 0xFF)};
  stream.insert(stream.end(), octets.begin(), octets.end());
  const Bytes deactivate{1, 7, 0, 0, 1, 0};
  stream.insert(stream.end(), deactivate.begin(), deactivate.end());
  // The first two messages take 6 and 8 bytes and the B header 5, 19 in all, so the cut at 22
  // falls after the third B octet.
  Write(Bytes(stream.begin(), stream.begin() + 22));
  Write(Bytes(stream.begin() + 22, stream.end()));
  // The deactivation was written last, so once it is heard the messages before it have been
  // handled.
  ASSERT_TRUE(RunUntil([&] { return heard_.calls.size() == 2; }));
  EXPECT_EQ(heard_.calls, (std::vector<std::string>{"activate", "deactivate"}));
  EXPECT_EQ(heard_.frames, (std::vector<Bytes>{{0x02, 0xFF, 0x7F}}));
  // One octet more than was sent, so that a surplus would show in the count returned.
  Bytes played(octets.size() + 1);
  EXPECT_EQ(network_->BChannel(1).ToTerminal(played), 0u);
  ASSERT_EQ(network_->BChannel(2).ToTerminal(played), octets.size());
  played.resize(octets.size());
  EXPECT_EQ(played, octets);
}

TEST_F(SocketLineNetworkTest, TheLinesMessagesReachTheNetworkFramed) {
  network_->Layer1Activated();
  network_->ReceiveFrame(Bytes{0x00, 0x01, 0x01, 0x01});
  // One octet short of a batch; the single 0x55 completes it, and all 80 must come as one message.
  const Bytes terminal(SocketLineNetwork::B_BATCH - 1, 0x7E);
  network_->BChannel(1).FromTerminal(terminal);
  network_->BChannel(1).FromTerminal(Bytes{0x55});
  const Bytes framed{1, 7, 0, 0, 1, 1, 2, 7, 0, 0, 4, 0x00, 0x01, 0x01, 0x01, 3, 7, 1, 0, SocketLineNetwork::B_BATCH};
  // Filled with 0x7E throughout; the 20 bytes of framing and D frame then replace the start, and
  // 0x55 the last octet.
  Bytes expected(framed.size() + SocketLineNetwork::B_BATCH, 0x7E);
  std::copy(framed.begin(), framed.end(), expected.begin());
  expected.back() = 0x55;
  EXPECT_EQ(ReadFar(expected.size()), expected);
}

// A peer that closes, or sends what the framing has not, takes layer 1 with it.
TEST_F(SocketLineNetworkTest, LosingTheSocketIsLayer1Loss) {
  for (const Bytes& last : {Bytes{}, Bytes{9, 7, 0, 0, 0}, Bytes{1, 6, 0, 0, 1, 1}}) {
    SCOPED_TRACE(last.size());
    Close();
    Open();
    if (last.empty()) {
      ::close(far_);
      // Keeps Close from closing the descriptor a second time.
      far_ = -1;
    } else {
      Write(last);
    }
    ASSERT_TRUE(RunUntil([&] { return !heard_.calls.empty(); }));
    // Exactly one deactivation, and no activation from the message for the other line.
    EXPECT_EQ(heard_.calls, (std::vector<std::string>{"deactivate"}));
    EXPECT_TRUE(network_->Lost());
    network_->Layer1Activated();  // nowhere to go, and no harm done
  }
}

}  // namespace
}  // namespace sim::line
