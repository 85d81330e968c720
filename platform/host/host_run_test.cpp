// The host on a configuration of the machine's test drivers.
#include "host/host_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/event_log.h"
#include "ntctl/machine_registry.h"
#include "testsupport/temp_dir.h"

namespace {

// Runs the host inside the test process through RunHost, with string streams in place of the
// terminal, and checks the exit code and the printed text. The fixture writes a registry file with
// two services before each test; a test then sets options, may extend or replace that file, and
// calls Run. Afterwards output_ holds what the machine did and errors_ what went wrong. Registry
// and event log outlive a run, so SetUp empties both before the host loads the file.
constexpr char kTwoServicesConfig[] =
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\MachAlpha]\r\n"
    "\"Type\"=dword:00000001\r\n\"Start\"=dword:00000001\r\n"
    "\"ImagePath\"=\"\\\\SystemRoot\\\\system32\\\\drivers\\\\MachAlpha.sys\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Later]\r\n"
    "\"Type\"=dword:00000001\r\n\"Start\"=dword:00000002\r\n\r\n";

class HostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument replaces a value already in the environment, so an outer setting cannot
    // change which modules are used.
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    // The machine keeps its registry and event log from one run to the next.
    ntctl::ClearMachineRegistry();
    machine::ClearEventLog();
    options_.configFile = dir_.File("host_run_test.reg");
    // The temporary stream closes the file at the end of this statement, so the text is complete
    // before a test appends to it or the host reads it.
    std::ofstream(options_.configFile, std::ios::binary) << kTwoServicesConfig;
  }

  // The streams are not emptied here: a second call in one test would add its text to the first
  // one's.
  int Run(std::vector<std::string> command) {
    options_.command = std::move(command);
    return host::RunHost(options_, output_, errors_);
  }

  const testsupport::TempDir dir_;
  host::HostOptions options_;
  std::ostringstream output_;
  std::ostringstream errors_;
};

TEST_F(HostRun, BootsPrintsServicesAndDevicesAndShutsDownClean) {
  options_.virtualClock = true;
  options_.runForSeconds = 1;
  EXPECT_EQ(Run({}), 0) << output_.str();
  // The whole text is compared, so order counts. A skipped service leaves the exit code at 0,
  // unlike a failed one.
  EXPECT_EQ(output_.str(),
            "service MachAlpha: started\n"
            "service Later: skipped (module later is not built)\n"
            "device \\Device\\MachAlpha\n"
            "device \\Device\\Pcmcia0\n"
            "link \\DosDevices\\MachAlpha -> \\Device\\MachAlpha\n"
            "shut down clean\n");
}

TEST_F(HostRun, ADriverThatFailsToStartMakesTheRunFail) {
  std::ofstream(options_.configFile, std::ios::binary | std::ios::app)
      << "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\MachFailing]\r\n"
         "\"Type\"=dword:00000001\r\n\"Start\"=dword:00000001\r\n\r\n";
  options_.virtualClock = true;
  EXPECT_EQ(Run({}), 1) << output_.str();
  // The text stops at the parenthesis, so the reason for the failure stays unchecked.
  EXPECT_NE(output_.str().find("service MachFailing: failed ("), std::string::npos) << output_.str();
  EXPECT_NE(output_.str().find("shut down clean\n"), std::string::npos) << output_.str();
}

TEST_F(HostRun, RunsAProgramAndReturnsItsExitCode) {
  // 23 comes from the program, outside the host's own 0, 1 and 2, so it shows that the code is
  // passed through.
  EXPECT_EQ(Run({"run", "MachEcho", "3"}), 23) << output_.str();
  EXPECT_NE(output_.str().find("program MachEcho exited with 23\n"), std::string::npos) << output_.str();
}

TEST_F(HostRun, EventLogPrintsTheEventsAsTheViewerListsThem) {
  options_.virtualClock = true;
  EXPECT_EQ(Run({"eventlog", "run", "WyxMon", "/i"}), 0) << output_.str();
  EXPECT_NE(output_.str().find("program WyxMon exited with 0\n"
                               "Information\tWyxmon\t100\t0x20000064\nThe Wyxmon service was installed.\r\n"
                               "shut down clean\n"),
            std::string::npos)
      << output_.str();
}

TEST_F(HostRun, DebugOutputPrintsTheProgramsDebuggerTextWithThreadAndModule) {
  options_.debugOutput = true;
  EXPECT_EQ(Run({"run", "Win32EnvProgram", "say", "hello"}), 0) << output_.str();
  const std::string printed = errors_.str();
  // A search from position 0 backwards can match only at the start, so this tests the prefix. The
  // thread number after it is not checked.
  EXPECT_EQ(printed.rfind("debug output: win32envprogram thread ", 0), 0u) << printed;
  EXPECT_NE(printed.find(" Win32EnvProgram: hello\n"), std::string::npos) << printed;
}

TEST_F(HostRun, WithoutDebugOutputNothingIsPrinted) {
  // Same program and arguments as in the test above, so the empty errors_ comes from the option
  // being off.
  EXPECT_EQ(Run({"run", "Win32EnvProgram", "say", "hello"}), 0) << output_.str();
  EXPECT_EQ(errors_.str(), "");
}

// The machine of the test drivers has no CAPI device.
TEST_F(HostRun, CapiInfoSaysWhenCapiIsNotInstalled) {
  options_.virtualClock = true;
  ::testing::internal::CaptureStdout();
  // The program prints to the process's stdout, not to output_. The capture ends before the first
  // expectation, so it cannot swallow a failure message.
  const int exitCode = Run({"capi-info"});
  const std::string programOutput = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(exitCode, 1) << output_.str();
  EXPECT_EQ(programOutput, "CAPI is not installed (CAPI_INSTALLED answered 0x1109)\n");
  EXPECT_NE(output_.str().find("program CapiInfo exited with 1\nshut down clean\n"), std::string::npos)
      << output_.str();
}

TEST_F(HostRun, ExportsARegistryKey) {
  EXPECT_EQ(Run({"reg", "export", "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Later"}), 0);
  EXPECT_EQ(output_.str(),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Later]\n"
            "\"Type\"=dword:00000001\n\"Start\"=dword:00000002\n\n");
}

TEST_F(HostRun, RefusesAFaultyConfigurationWithItsLine) {
  std::ofstream(options_.configFile, std::ios::binary) << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=dword:zz\r\n";
  EXPECT_EQ(Run({}), 2);
  EXPECT_NE(errors_.str().find("host_run_test.reg:4: "), std::string::npos) << errors_.str();
}

}  // namespace
