// The console monitor whole on the booted machine: started with a command
// file and TELNET on a port of the test's, its main loop on a program
// thread of its own while the test moves the virtual clock.
#include "monitor_program.h"

#include <gtest/gtest.h>

#include "commands/scripted_console.h"
#include "testsupport/loopback_client.h"

namespace {

using std::chrono::milliseconds;

class MonitorProgramTest : public debugmontest::MonitorOnMachineTest {
 protected:
  // The port is picked at run time, so it need not match one already taken on the host. The
  // command file's single `.level 15` produces the line the first test expects ahead of the
  // banner.
  void SetUp() override {
    MonitorOnMachineTest::SetUp();
    settings.port = testsupport::FreeLoopbackPort();
    settings.commandFile = "C:\\commands.txt";
    debugmontest::WriteMachineFile(settings.commandFile, ".level 15\r\n");
  }
  // The main loop runs on the program object, so its thread has to end before `program` is reset.
  // Tests that never created that thread skip straight to the reset.
  void TearDown() override {
    scripted.Close();
    if (mainLoop != nullptr) {
      monitor.SetQuit();
      program->State().SetQuit();
      // One pass of the main loop lasts 2 virtual seconds, so 3 are enough for it to see the quit
      // flag. The wait that follows can then use a timeout of 0: the thread has either ended
      // already or the expectation fails.
      ntctl::AdvanceClock(3 * ntctl::kClockSecond);
      EXPECT_EQ(WaitForSingleObject(mainLoop, 0), static_cast<DWORD>(WAIT_OBJECT_0));
      CloseHandle(mainLoop);
    }
    program.reset();
    MonitorOnMachineTest::TearDown();
  }
  // The program takes `settings` here, so a test changes them before calling this. A failed ASSERT
  // leaves only this function, not the test that called it.
  void Start() {
    program = std::make_unique<debugmon::MonitorProgram>(settings, &scripted);
    ASSERT_EQ(program->StartConsoleMonitor(), 1);
    mainLoop = CreateThread(
        nullptr, 0,
        [](LPVOID context) -> DWORD { return static_cast<debugmon::MonitorProgram*>(context)->RunMainLoop(); },
        program.get(), 0, nullptr);
    ASSERT_NE(mainLoop, nullptr);
  }
  // The main loop's exit code once it has ended within `seconds` of virtual time.
  DWORD ExitCodeWithin(int seconds) {
    ntctl::AdvanceClock(seconds * ntctl::kClockSecond);
    // A loop that is still running also reports STILL_ACTIVE, so one that ends too late fails the
    // comparison with 0 or 1 instead of hanging the test.
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(mainLoop, &code);
    return code;
  }

  debugmontest::ScriptedConsole scripted{console};
  debugmon::MonitorSettings settings;
  std::unique_ptr<debugmon::MonitorProgram> program;
  HANDLE mainLoop = nullptr;
};

TEST_F(MonitorProgramTest, RunsTheCommandFileServesConsoleAndTelnetAndQuitsWithZero) {
  debugmontest::TestComponent component;
  Start();
  // The command file's output comes before the banner, which shows 0x4000 / 1024 = 16 kByte.
  EXPECT_EQ(console.Take(), "All drivers have been set to level: 15\r\n" + debugmon::Banner(0x4000));
  testsupport::LoopbackClient client(static_cast<std::uint16_t>(settings.port));
  ASSERT_TRUE(client.Connected());
  ntctl::AdvanceClock(500 * ntctl::kClockMillisecond);
  EXPECT_EQ(client.ReadUntil("kByte\r\n"), debugmon::Banner(0x4000));
  component.Print(1, "a driver line");
  Settle();
  EXPECT_NE(console.Take().find("\r\nabc "), std::string::npos);
  EXPECT_NE(client.ReadUntil("a driver line").find("a driver line"), std::string::npos);
  scripted.TypeCommand(".quit");
  EXPECT_EQ(ExitCodeWithin(3), 0u);
  EXPECT_NE(console.Take().find("\r\n->Terminating WyxMon! \r\n"), std::string::npos);
  EXPECT_TRUE(client.ClosedByPeer()) << "the daemon outlived the monitor";
}

TEST_F(MonitorProgramTest, AFailedDriverRequestEndsTheMainLoopWithOne) {
  Start();
  // This request is made to fail. The test calls no quit, so the exit code 1 can only come from
  // the failure ending the loop.
  program->State().device.SetMonitoringMask(0x1234, 1);
  EXPECT_EQ(ExitCodeWithin(3), 1u);
}

TEST_F(MonitorProgramTest, AListeningAddressGivenIsTheOnlyAddressServed) {
  // Set before Start, because the program is built from the settings there.
  settings.listenAddress = "127.0.0.2";
  Start();
  EXPECT_FALSE(testsupport::LoopbackClient(static_cast<std::uint16_t>(settings.port)).Connected());
  testsupport::LoopbackClient client(static_cast<std::uint16_t>(settings.port), "127.0.0.2");
  ASSERT_TRUE(client.Connected());
  ntctl::AdvanceClock(500 * ntctl::kClockMillisecond);
  EXPECT_EQ(client.ReadUntil("kByte\r\n"), debugmon::Banner(0x4000));
}

TEST_F(MonitorProgramTest, ATelnetPortInUseLeavesTheConsoleMonitorRunning) {
  debugmon::TelnetDaemon holder{"x"};
  // The holder takes the same port on the loopback address first, so the monitor's own bind fails
  // with 10048, the Winsock code for an address in use.
  ASSERT_TRUE(holder.Init(static_cast<u_short>(settings.port), htonl(INADDR_LOOPBACK)));
  program = std::make_unique<debugmon::MonitorProgram>(settings, &scripted);
  // The start still returns 1 without TELNET. No main loop thread is created here, so TearDown has
  // none to wait for.
  EXPECT_EQ(program->StartConsoleMonitor(), 1);
  EXPECT_NE(console.Take().find("Error binding socket\nError Constant 10048\r\nError initialising Telnet interface\r\n"),
            std::string::npos);
}

}  // namespace
