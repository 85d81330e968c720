// The TELNET daemon on 127.0.0.1 with socket clients of the test, serving
// the monitor on the booted machine. The poll thread runs on the virtual
// clock; the clients' bytes travel through the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/monitor_test_support.h"
#include "telnet/telnet_input.h"
#include "testsupport/loopback_client.h"
#include "testsupport/pty_program.h"

namespace {

using std::chrono::milliseconds;
using testsupport::LoopbackClient;

constexpr char kWelcome[] = "welcome\r\n";

class TelnetTest : public debugmontest::MonitorOnMachineTest {
 protected:
  void SetUp() override {
    MonitorOnMachineTest::SetUp();
    Connect();
    interpreter.LoadDriverList();
    port = testsupport::FreeLoopbackPort();
    // The daemon listens before the output is connected to it and before the poll thread starts,
    // so neither meets a daemon that is not initialized.
    ASSERT_TRUE(daemon.Init(port, htonl(INADDR_LOOPBACK)));
    monitor.output.ConnectTelnet([this](std::string_view text) { daemon.SendToAll(text); });
    ASSERT_TRUE(input.StartPollThread());
    // Drops what the setup wrote, so that tests compare only their own output.
    console.Take();
  }
  void TearDown() override {
    // The order matters. The poll thread sleeps on the virtual clock, so after the quit flag the
    // clock must move once, or Join would wait forever. Only when the thread has ended are the
    // output and the sockets taken from under it.
    monitor.SetQuit();
    Poll();
    input.Join();
    monitor.output.DisconnectTelnet();
    daemon.Shutdown();
    MonitorOnMachineTest::TearDown();
  }

  // One pass of the poll thread.
  void Poll() { ntctl::AdvanceClock(kTelnetPollTime); }
  // A client that has been accepted and has read its welcome.
  std::unique_ptr<LoopbackClient> Join(int receiveBuffer = 0) {
    auto client = std::make_unique<LoopbackClient>(port, "127.0.0.1", receiveBuffer);
    EXPECT_TRUE(client->Connected());
    // The connection is accepted, and the welcome sent, in this pass.
    Poll();
    EXPECT_EQ(client->ReadUntil(kWelcome), kWelcome);
    return client;
  }
  // Sends `bytes` and polls until `expected` has come back to `reader`
  // (the host may take a moment to carry the bytes across).
  std::string Type(LoopbackClient& typist, const std::string& bytes, LoopbackClient& reader,
                   const std::string& expected) {
    EXPECT_TRUE(typist.Send(bytes));
    std::string seen;
    // Each pass moves the virtual clock by 500 ms but waits at most about 50 ms of real time.
    // After 20 passes the incomplete text is returned, and the caller's comparison shows it.
    for (int pass = 0; pass < 20 && seen.find(expected) == std::string::npos; ++pass) {
      Poll();
      seen += reader.ReadAvailable(milliseconds(50));
    }
    return seen;
  }
  // Sends `bytes` and polls twice; what came back.
  std::string TypeUnanswered(LoopbackClient& typist, const std::string& bytes, LoopbackClient& reader) {
    EXPECT_TRUE(typist.Send(bytes));
    // A loaded host may take a moment to carry the bytes across; nothing
    // comes back to wait for.
    std::this_thread::sleep_for(milliseconds(200));
    Poll();
    Poll();
    return reader.ReadAvailable(milliseconds(100));
  }
  // The program's main loop over `seconds`: the idle count goes down by 2 every 2 s.
  void MainLoopFor(int seconds) {
    // The count is lowered after each step of the clock, so the poll thread sees a new value only
    // in the following step.
    for (int elapsed = 0; elapsed < seconds; elapsed += 2) {
      ntctl::AdvanceClock(2 * ntctl::kClockSecond);
      if (input.ClientHoldsInput()) input.LowerIdleCount(2);
    }
  }

  static constexpr std::int64_t kTelnetPollTime = debugmon::kTelnetPollMilliseconds * ntctl::kClockMillisecond;
  debugmon::Interpreter interpreter{monitor, nullptr};
  debugmon::TelnetDaemon daemon{kWelcome};
  // Declared after the interpreter and the daemon it refers to, so it is destroyed first and its
  // thread is joined while both still exist.
  debugmon::TelnetInput input{monitor, interpreter, daemon};
  u_short port = 0;
};

TEST_F(TelnetTest, BytesBeforeABlankAreDroppedAndTheLineIsEchoedAndAnswered) {
  auto client = Join();
  EXPECT_EQ(TypeUnanswered(*client, ".level", *client), "") << "bytes without a blank were echoed";
  // Everything up to and including the first blank is dropped, here "x ", and the line starts as
  // ".level 15". The earlier ".level" was not kept.
  EXPECT_EQ(Type(*client, "x .level 15\r", *client, "15\r\n"),
            "\r\n->.level 15\r\nAll drivers have been set to level: 15\r\n");
  EXPECT_EQ(console.Take(), "\r\n->.level 15\r\nAll drivers have been set to level: 15\r\n");
}

TEST_F(TelnetTest, BackspaceTakesTheLastCharacterBackAndLineFeedEndsTheLine) {
  auto client = Join();
  // The two backspaces take "k" and "e" from ".levek", and "el 3" completes ".level 3". The echo
  // still carries every character typed, backspaces included.
  EXPECT_EQ(Type(*client, " .levek\b\bel 3\n", *client, "level: 3\r\n"),
            "\r\n->.levek\b\bel 3\r\nAll drivers have been set to level: 3\r\n");
}

TEST_F(TelnetTest, EveryClientSeesTheEchoAndQuitClosesOnlyItsOwnConnection) {
  auto first = Join();
  auto second = Join();
  // The first client types but the second one reads, which shows that the echo goes to all.
  EXPECT_EQ(Type(*first, " .quit\r", *second, "quit\r\n"), "\r\n->.quit\r\n");
  // The interpreter's result 0 passes through OnBytes to Poll, which then removes the client that
  // sent the line.
  EXPECT_TRUE(first->ClosedByPeer()) << "the quitting client stayed connected";
  EXPECT_FALSE(monitor.Quitting()) << "a client's quit ended the monitor";
  EXPECT_EQ(Type(*second, " .debug 0\r", *second, "off\r\n"),
            "\r\n->.debug 0\r\nAll drivers have been switched for debug output: off\r\n");
}

TEST_F(TelnetTest, ASecondClientsBytesAreDroppedWhileAnotherHoldsTheLine) {
  auto holder = Join();
  auto other = Join();
  EXPECT_EQ(Type(*holder, " .lev", *holder, ".lev"), "\r\n->.lev");
  // These bytes hold both a blank and a CR, yet OnBytes drops them because their sender is not the
  // holder.
  EXPECT_EQ(TypeUnanswered(*other, " .debug 1\r", *holder), "") << "the other client's bytes joined the line";
  EXPECT_EQ(Type(*holder, "el 2\r", *holder, "level: 2\r\n"), "el 2\r\nAll drivers have been set to level: 2\r\n");
  EXPECT_EQ(other->ReadUntil("level: 2\r\n"), "\r\n->.level 2\r\nAll drivers have been set to level: 2\r\n");
}

TEST_F(TelnetTest, HalfALineLeftForSixtySecondsReleasesTheLockAndTheDriversLinesAppear) {
  debugmontest::TestComponent component;
  interpreter.LoadDriverList();
  ASSERT_EQ(monitor.device.SetAGlobalLevel(10), 0);
  auto client = Join();
  EXPECT_EQ(Type(*client, " .lev", *client, ".lev"), "\r\n->.lev");
  // Printed while the half line holds the input, so it must stay back until the lock is released.
  component.Print(1, "waiting line");
  // The count goes from 60 to 4 here, so the line is still held. Of the 6 seconds that follow, the
  // first 4 bring it to 0 and the last 2 let the poll thread see that and give the line up.
  MainLoopFor(56);
  EXPECT_EQ(client->ReadAvailable(milliseconds(50)), "") << "the lock went before 60 s";
  MainLoopFor(6);
  const std::string after = client->ReadUntil("waiting line");
  EXPECT_EQ(after.substr(0, 2), "\r\n");
  EXPECT_NE(after.find("waiting line"), std::string::npos);
  EXPECT_FALSE(input.ClientHoldsInput());
}

TEST_F(TelnetTest, AClientThatLeavesHalfALineGivesTheLockUpAtOnce) {
  auto client = Join();
  auto watcher = Join();
  Type(*client, " .lev", *watcher, ".lev");
  client->Close();
  // Two passes are needed: the first finds the closed connection and removes the client, and the
  // second sees at its start that the holder is gone.
  Poll();
  Poll();
  EXPECT_FALSE(input.ClientHoldsInput());
  // The first CR LF is the one GiveUpInput wrote when it ended the half line; the second belongs
  // to the new prompt.
  EXPECT_EQ(Type(*watcher, " .level 1\r", *watcher, "level: 1\r\n"),
            "\r\n\r\n->.level 1\r\nAll drivers have been set to level: 1\r\n");
}

TEST_F(TelnetTest, AClientThatStopsReadingIsDisconnectedAtItsQueueLimitWhileOthersGoOn) {
  // The small receive buffer makes the unread output back up sooner. As the first to join, this
  // client has the number 1 asked for below.
  auto stalled = Join(2048);
  auto reader = Join();
  const std::string block(8 * 1024, 'z');
  std::size_t received = 0;
  bool disconnected = false;
  for (int i = 0; i < 2000 && !disconnected; ++i) {
    monitor.output.Write(block);
    // The other client is emptied in every turn, so that its own queue does not reach the limit.
    received += reader->ReadAvailable(milliseconds(0)).size();
    disconnected = !daemon.IsConnected(1);
  }
  ASSERT_TRUE(disconnected) << "16 MB went to a client that never reads";
  EXPECT_TRUE(stalled->ClosedByPeer());
  monitor.output.Write("still served\r\n");
  EXPECT_NE(reader->ReadUntil("still served").find("still served"), std::string::npos);
  // SendToAll only collected the error; a pass of the poll thread reports it at the console. 10055
  // is WSAENOBUFS.
  Poll();
  EXPECT_EQ(console.Take().find("Error sending welcome message\nError Constant 10055\r\n") != std::string::npos, true);
  (void)received;
}

TEST_F(TelnetTest, AClientThatKeepsUpTakesATextLongerThanTheQueueLimit) {
  auto client = Join();
  const std::string half(200 * 1024, 'h');
  // The text is over three times the limit but meets an empty queue, so it is taken whole;
  // SendToAll sends what fits and later passes send the rest.
  monitor.output.Write(half + "end\r\n");
  for (int pass = 0; pass < 20 && daemon.IsConnected(1); ++pass) {
    if (client->ReadUntil("end\r\n", milliseconds(100)).find("end\r\n") != std::string::npos) break;
    Poll();
  }
  EXPECT_TRUE(daemon.IsConnected(1)) << "a reading client was cut off";
}

TEST_F(TelnetTest, TheSixtyFourthSocketIsServedButItsInputIsNotRead) {
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  // These clients and the listener fill the set, so the next one finds no place in it.
  for (int i = 0; i < FD_SETSIZE - 1; ++i) clients.push_back(Join());
  auto last = Join();
  EXPECT_EQ(TypeUnanswered(*last, " .level 4\r", *last), "") << "input of a socket outside the set was read";
  // The client outside the set still receives the output, which is why it is the reader here.
  EXPECT_EQ(Type(*clients[0], " .level 5\r", *last, "level: 5\r\n"),
            "\r\n->.level 5\r\nAll drivers have been set to level: 5\r\n");
}

TEST_F(TelnetTest, TheLoopbackDaemonCannotBeReachedOnAnotherAddress) {
  EXPECT_FALSE(LoopbackClient(port, "127.0.0.2").Connected());
  debugmon::TelnetDaemon everywhere{kWelcome};
  const u_short other = testsupport::FreeLoopbackPort();
  ASSERT_TRUE(everywhere.Init(other, INADDR_ANY));
  // No Poll is needed: the host completes the connection for a listening socket before accept is
  // called.
  EXPECT_TRUE(LoopbackClient(other, "127.0.0.2").Connected()) << "a configured address was not taken";
}

TEST_F(TelnetTest, InitFailuresAreCollectedWithTheFirstErrorCode) {
  EXPECT_FALSE(daemon.Init(port, htonl(INADDR_LOOPBACK)));
  debugmon::TelnetDaemon second{kWelcome};
  EXPECT_FALSE(second.Init(port, htonl(INADDR_LOOPBACK)));
  // The clock has not moved since the failures, so the poll thread has not reported the first
  // daemon's error already. 10048 is WSAEADDRINUSE: the port is held by the fixture's daemon.
  daemon.ReportErrors(monitor.output);
  second.ReportErrors(monitor.output);
  EXPECT_EQ(console.Take(),
            "Error daemon already initialized\nError Constant 0\r\n"
            "Error binding socket\nError Constant 10048\r\n");
}

// Debian's telnet client on a terminal of its own, as a person uses it:
// line by line with local echo, the line sent when Enter is pressed.
TEST_F(TelnetTest, DebiansTelnetClientOnATerminalTypesACommandAndQuits) {
  if (::access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "telnet is not installed (scripts/setup.sh installs it)";
  testsupport::PtyProgram telnet({"telnet", "127.0.0.1", std::to_string(port)});
  ASSERT_TRUE(telnet.Started());
  // Polls until the terminal shows `expected`.
  auto shows = [&](const std::string& expected) {
    std::string shown;
    for (int pass = 0; pass < 40 && shown.find(expected) == std::string::npos; ++pass) {
      Poll();
      shown += telnet.ReadAvailable(milliseconds(50));
    }
    return shown;
  };
  EXPECT_NE(shows(kWelcome).find(kWelcome), std::string::npos);
  ASSERT_TRUE(telnet.Type(" .level 15\r"));
  EXPECT_NE(shows("All drivers have been set to level: 15").find("\r\n->.level 15\r\nAll drivers"), std::string::npos);
  EXPECT_EQ(console.Take(), "\r\n->.level 15\r\nAll drivers have been set to level: 15\r\n");
  ASSERT_TRUE(telnet.Type(" .quit\r"));
  // This text is the telnet program's own, printed when the other side closes, so it shows that
  // the daemon ended the connection.
  EXPECT_NE(shows("Connection closed by foreign host.").find("Connection closed by foreign host."), std::string::npos);
}

}  // namespace
