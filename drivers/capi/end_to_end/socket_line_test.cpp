// A machine whose line reaches its network over a socket, with the test in
// the network's place: the framing is written here from sim/line/README.md,
// not taken from the line's own code. The machine runs on the virtual clock,
// which the test moves on in small steps so that the socket keeps up.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace endtoend;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The network side of line 1: activates nothing itself, assigns TEI 64 to
// the first request, acknowledges the SABME and records the SETUP.
class TestNetwork {
 public:
  explicit TestNetwork(const std::string& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
  }
  ~TestNetwork() {
    Stop();
    ::close(listener_);
  }
  // The machine connects while it boots; the backlog holds it until then.
  void Serve() {
    line_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(line_, 0);
    thread_ = std::thread([this] { Run(); });
  }
  // Closes the line's socket, as a network process that ends.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (line_ >= 0) ::close(line_);
    line_ = -1;
  }
  bool layer1Up = false;
  bool teiAssigned = false;
  std::atomic<bool> setupSeen = false;
  Bytes setup;  // valid once setupSeen

 private:
  void Run() {
    Bytes stream;
    while (!stop_) {
      pollfd poll{line_, POLLIN, 0};
      if (::poll(&poll, 1, 10) != 1) continue;
      std::uint8_t buffer[4096];
      const ssize_t got = ::read(line_, buffer, sizeof(buffer));
      if (got <= 0) return;
      stream.insert(stream.end(), buffer, buffer + got);
      // type, line, channel, length (big-endian), payload
      while (stream.size() >= 5 && stream.size() >= 5u + (stream[3] << 8 | stream[4])) {
        const std::size_t length = stream[3] << 8 | stream[4];
        const Bytes payload(stream.begin() + 5, stream.begin() + 5 + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(stream[1], 1) << "line";
        if (stream[0] == 1 && payload == Bytes{1}) layer1Up = true;
        if (stream[0] == 2) Frame(payload);
        stream.erase(stream.begin(), stream.begin() + 5 + static_cast<std::ptrdiff_t>(length));
      }
    }
  }
  void Frame(const Bytes& frame) {
    if (frame.size() >= 8 && frame[0] == 0xFC && frame[1] == 0xFF && frame[2] == 0x03 && frame[3] == 0x0F &&
        frame[6] == 0x01) {  // TEI identity request
      Send({0xFE, 0xFF, 0x03, 0x0F, frame[4], frame[5], 0x02, 0x81});
      teiAssigned = true;
    } else if (frame.size() == 3 && frame[0] == 0x00 && frame[1] == 0x81 && (frame[2] & 0xEF) == 0x6F) {  // SABME
      Send({0x00, 0x81, static_cast<std::uint8_t>(0x63 | (frame[2] & 0x10))});  // UA
    } else if (frame.size() > 7 && frame[0] == 0x00 && frame[1] == 0x81 && (frame[2] & 1) == 0 && frame[4] == 0x08 && !setupSeen) {
      const std::size_t type = 5 + (frame[5] & 0x0F) + 1;
      if (type < frame.size() && frame[type] == 0x05) {
        setup = frame;
        setupSeen = true;
      }
    }
  }
  void Send(const Bytes& frame) {
    Bytes message{2, 1, 0, 0, static_cast<std::uint8_t>(frame.size())};
    message.resize(5 + frame.size());
    std::copy(frame.begin(), frame.end(), message.begin() + 5);
    EXPECT_EQ(::write(line_, message.data(), message.size()), static_cast<ssize_t>(message.size()));
  }

  int listener_ = -1;
  int line_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST(SocketLine, MachineActivatesGetsATeiAndSendsItsSetupThroughTheSocket) {
  testsupport::TempDir dir;
  const std::string path = dir.File("line1");
  TestNetwork network(path);
  BootedMachine machine({.overrides = testsupport::LineEntries(1, {OWN_NUMBER}, "\"NetworkSocket\"=\"" + path + "\"\r\n"),
                         .capture = false});
  network.Serve();
  {
    Caller app("caller");
    ASSERT_EQ(app.Connect(testsupport::PartyNumber(FAR_NUMBER)), 0);
    // Virtual time at about the pace of real time, bounded.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!network.setupSeen && std::chrono::steady_clock::now() < deadline) {
      machine.Run(2 * ntctl::kClockMillisecond);
      std::this_thread::sleep_for(2ms);
    }
    network.Stop();
    EXPECT_TRUE(network.layer1Up);
    EXPECT_TRUE(network.teiAssigned);
    ASSERT_TRUE(network.setupSeen);
    // The SETUP carries the called party number, "300".
    const Bytes& setup = network.setup;
    const Bytes digits{'3', '0', '0'};
    EXPECT_NE(std::search(setup.begin(), setup.end(), digits.begin(), digits.end()), setup.end())
        << testing::PrintToString(setup);
    // The socket gone, layer 1 is lost and the call with it.
    EXPECT_TRUE(app.Until(CAPI_DISCONNECT_IND, 120 * SECOND));
  }
}

}  // namespace
