// The CAPI driver's lines at WyxMon's console: the monitor on a
// pseudo-terminal of the default machine, every class of the driver switched
// on at the console, then `CapiInfo --check` and a modem call through
// capi2032 to the machine's answering modem. After the boot the machine runs
// on the virtual clock; every read of the terminal is bounded in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/console.h"
#include "machine/programs.h"
#include "ntctl/clock.h"
#include "testsupport/loopback_client.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/machine/modem_call.h"
#include "testsupport/pseudo_terminal.h"

namespace {

using std::chrono::milliseconds;

constexpr std::int64_t SECOND = ntctl::kClockSecond;
// The default machine's far end: a V.22bis modem with V.42 that answers.
constexpr const char* MODEM_NUMBER = "200";
constexpr std::uint16_t V22BIS_RATE = 2400;
constexpr milliseconds READ_BOUND{15000};

machine::ProgramLaunch OnConsole(const std::string& name, const std::vector<std::string>& arguments,
                                 std::shared_ptr<machine::Console> console) {
  machine::ProgramLaunch launch;
  launch.name = name;
  launch.arguments = arguments;
  launch.console = std::move(console);
  return launch;
}

class WyxMonCapiLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine.NotStarted(), std::vector<std::string>{});
    ASSERT_TRUE(terminal.Opened());
    terminalSide = open(terminal.TerminalName(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminalSide, 0);
    console = machine::MakeTerminalConsole(terminalSide, terminalSide, terminalSide);
    std::string error;
    monitor =
        machine::StartProgram(OnConsole("WyxMon", {"/p", std::to_string(testsupport::FreeLoopbackPort())}, console),
                              error);
    ASSERT_NE(monitor, nullptr) << error;
    ASSERT_NE(terminal.ReadUntil("kByte", READ_BOUND).find("kByte"), std::string::npos);
  }
  void TearDown() override {
    if (monitor != nullptr && !monitor->HasEnded()) {
      Command(".quit", "Terminating");
      EXPECT_EQ(machine::WaitForProgram(*monitor), 0);
    }
    monitor.reset();
    console.reset();
    if (terminalSide >= 0) close(terminalSide);
  }

  // A blank once the monitor waits for a key, `line` and Enter once the
  // prompt shows; what the terminal showed up to `expected`.
  std::string Command(const std::string& line, const std::string& expected) {
    EXPECT_TRUE(terminal.WaitForRawMode());
    EXPECT_TRUE(terminal.Type(" "));
    std::string shown = terminal.ReadUntil("->", READ_BOUND);
    EXPECT_TRUE(terminal.Type(line + "\r"));
    return shown + terminal.ReadUntil(expected, READ_BOUND);
  }

  // CapiInfo --check on a console of its own; its exit code.
  int RunCapiInfoCheck() {
    std::string error;
    const std::shared_ptr<machine::ProgramRun> run =
        machine::StartProgram(OnConsole("CapiInfo", {"--check"}, std::make_shared<machine::CaptureConsole>()), error);
    EXPECT_NE(run, nullptr) << error;
    return run == nullptr ? -1 : machine::WaitForProgram(*run);
  }

  testsupport::BootedMachine machine{{.capture = false}};
  testsupport::PseudoTerminal terminal;
  int terminalSide = -1;
  std::shared_ptr<machine::Console> console;
  std::shared_ptr<machine::ProgramRun> monitor;
};

// Lines of the driver begin with CR LF and its id (the terminal shows a CR
// before each LF too).
bool ShowsDriverLines(const std::string& shown) { return shown.find("\r\npas ") != std::string::npos; }

TEST_F(WyxMonCapiLinesTest, AModemCallShowsTheDriversLinesWhereCapiInfoCheckShowsNone) {
  Command("pas 0 0xFFFFFFFF", "0xFFFFFFFF");
  EXPECT_EQ(RunCapiInfoCheck(), 0);
  const std::string duringCheck = terminal.ReadAvailable(milliseconds(500));
  EXPECT_FALSE(ShowsDriverLines(duringCheck)) << "the check only registers and listens:\n" << duringCheck;

  testsupport::CapiCaller app("modem");
  testsupport::ModemCall call(app, MODEM_NUMBER, V22BIS_RATE, 0);
  ASSERT_EQ(call.b3Info, 0);
  ASSERT_TRUE(call.WaitForConnection(20 * SECOND)) << "the modems did not connect";
  const std::string duringCall = terminal.ReadUntil("NCPI", READ_BOUND);
  EXPECT_TRUE(ShowsDriverLines(duringCall)) << duringCall;
  EXPECT_NE(duringCall.find("MDM_ConnectRequest"), std::string::npos) << duringCall;
  EXPECT_NE(duringCall.find("NCPI"), std::string::npos) << duringCall;
  call.Release();
}

}  // namespace
