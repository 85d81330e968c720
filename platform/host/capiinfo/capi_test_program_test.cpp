// The CAPI test program (CapiInfo --check) over a scripted CAPI device, and
// in a machine booted from each board configuration: capi2032, the CAPI
// driver and the simulated board end to end. Programs run on the virtual
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../../lib/capi/capi_device_double.h"
#include "machine/machine.h"
#include "machine/text_conversion.h"
#include "ntctl/clock.h"
#include "ntctl/machine_registry.h"
#include "testsupport/row_name.h"
#include "testsupport/temp_dir.h"
#include "testsupport/virtual_clock.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the test program shows of one controller with a working
// application.
std::vector<std::string> ExpectedCheck(const std::string& versionLine, const std::string& serialLine,
                                       const std::string& controllerLine) {
  return {
      "manufacturer: Vesk AG",
      versionLine,
      serialLine,
      "controllers: 1",
      controllerLine,
      "CAPI_REGISTER: 0x0000",
      "ApplID: 1",
      "CAPI_PUT_MESSAGE LISTEN_REQ: 0x0000",
      "CAPI_WAIT_FOR_SIGNAL: 0x0000",
      "CAPI_GET_MESSAGE: 0x0000",
      "LISTEN_CONF command: 0x8105",
      "LISTEN_CONF ApplID: 0x0001",
      "LISTEN_CONF number: 0x4C31",
      "LISTEN_CONF controller: 0x0001",
      "LISTEN_CONF info: 0x0000",
      "CAPI_WAIT_FOR_SIGNAL: no signal within 100 ms",
      "CAPI_RELEASE: 0x0000",
      "CAPI_WAIT_FOR_SIGNAL after CAPI_RELEASE: 0x1101",
  };
}

class CapiTestProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    ntctl::ClearMachineRegistry();
  }

  // Boots the machine of the configuration and names the services that did
  // not start. The boot runs on the real clock: a driver that waits in its
  // entry would hold a virtual one still. The program then runs on the
  // virtual clock.
  std::vector<std::string> Boot(const std::string& configFile) {
    const registry::LoadResult loaded = machine::LoadMachineConfiguration(configFile);
    EXPECT_TRUE(loaded.ok) << configFile << ":" << loaded.line << ": " << loaded.message;
    std::vector<std::string> notStarted;
    for (const machine::BootRecord& record : machine::BootMachine()) {
      if (record.Result.Outcome != machine::StartOutcome::Started) {
        notStarted.push_back(machine::Narrow(record.Service) + ": " + record.Result.Message);
      }
    }
    testsupport::UseVirtualClock();
    return notStarted;
  }

  // Runs CapiInfo with the arguments; its exit code, and what it printed in
  // `output`.
  int RunCapiInfo(const std::vector<std::string>& args, std::string& output) {
    std::string error;
    ::testing::internal::CaptureStdout();
    const int exitCode = machine::RunProgram("CapiInfo", args, error);
    output = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(error.empty()) << error;
    return exitCode;
  }

  void ExpectShutdownClean() {
    const std::vector<std::string> left = machine::ShutdownMachine();
    EXPECT_TRUE(left.empty()) << "left over: " << ::testing::PrintToString(left);
  }
};

struct BoardCase {
  const char* board;  // config/boards/<board>.reg
  const char* serialNumber;
};
void PrintTo(const BoardCase& c, std::ostream* out) { *out << c.board; }

class CapiTestProgramOnBoard : public CapiTestProgram, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(CapiTestProgramOnBoard, ReadsTheControllerAndCompletesAnApplicationsRoundTrip) {
  const std::vector<std::string> notStarted =
      Boot(std::string(SORVANT_CONFIG_DIR) + "/boards/" + GetParam().board + ".reg");
  EXPECT_TRUE(notStarted.empty()) << ::testing::PrintToString(notStarted);
  std::string output;
  EXPECT_EQ(RunCapiInfo({"--check"}, output), 0) << output;
  EXPECT_EQ(Lines(output),
            ExpectedCheck("CAPI version: 2.0, manufacturer version 2.53",
                          std::string("serial number: ") + GetParam().serialNumber,
                          "controller 1: 2 B channels, global options 0x00000001, B1 protocols 0x000003DF, "
                          "B2 protocols 0x0000029B, B3 protocols 0x000000B7"))
      << output;
  ExpectShutdownClean();
}

// Only the PC Cards found by their card search have a serial number: the
// first seven characters behind the "QS/" of their card information.
INSTANTIATE_TEST_SUITE_P(EveryBoard, CapiTestProgramOnBoard,
                         ::testing::Values(BoardCase{"isa-index", ""}, BoardCase{"isa-pnp", ""},
                                           BoardCase{"pccard-io", "0000000"}, BoardCase{"pccard-pair", "0000000"},
                                           BoardCase{"pci", ""}, BoardCase{"pccard-attr", ""}),
                         [](const auto& info) {
                           std::string name = info.param.board;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The program alone, over a scripted CAPI device with one controller that
// confirms a LISTEN_REQ at once.
TEST_F(CapiTestProgram, RunsItsRoundTripOverAScriptedDevice) {
  testsupport::UseVirtualClock();
  capitest::CapiDeviceDouble device({{1, 1}});
  std::string output;
  EXPECT_EQ(RunCapiInfo({"--check"}, output), 0) << output;
  EXPECT_EQ(Lines(output),
            ExpectedCheck("CAPI version: 2.0, manufacturer version 7.11", "serial number: 0004711",
                          "controller 1: 2 B channels, global options 0x00000001, B1 protocols 0x00000000, "
                          "B2 protocols 0x00000000, B3 protocols 0x00000000"))
      << output;
}

struct RefusalCase {
  const char* name;
  void (capitest::CapiDeviceDouble::*refuse)(ULONG device, NTSTATUS status);
  std::vector<std::string> roundTrip;  // the lines after the profile
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class CapiTestProgramRefused : public CapiTestProgram, public ::testing::WithParamInterface<RefusalCase> {};

// A step that fails makes the exit code 1, and the program still releases
// its application and ends every wait.
TEST_P(CapiTestProgramRefused, SaysWhichStepFailed) {
  testsupport::UseVirtualClock();
  capitest::CapiDeviceDouble device({{1, 1}});
  (device.*GetParam().refuse)(1, STATUS_INVALID_PARAMETER);
  std::string output;
  EXPECT_EQ(RunCapiInfo({"--check"}, output), 1) << output;
  const std::vector<std::string> lines = Lines(output);
  ASSERT_GE(lines.size(), 5u) << output;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), GetParam().roundTrip) << output;
}

INSTANTIATE_TEST_SUITE_P(Steps, CapiTestProgramRefused,
                         ::testing::Values(RefusalCase{"Registration",
                                                       &capitest::CapiDeviceDouble::FailRegistration,
                                                       {"CAPI_REGISTER: 0x1002 (should be 0x0000)"}},
                                           RefusalCase{
                                               "ListenReq",
                                               &capitest::CapiDeviceDouble::FailWrites,
                                               {"CAPI_REGISTER: 0x0000", "ApplID: 1",
                                                "CAPI_PUT_MESSAGE LISTEN_REQ: 0x1106 (should be 0x0000)",
                                                "CAPI_WAIT_FOR_SIGNAL: no signal within 1000 ms (should have ended)",
                                                "CAPI_GET_MESSAGE: 0x1104 (should be 0x0000)",
                                                "CAPI_WAIT_FOR_SIGNAL: no signal within 100 ms", "CAPI_RELEASE: 0x0000",
                                                "CAPI_WAIT_FOR_SIGNAL after CAPI_RELEASE: 0x1101"}}),
                         testsupport::RowName());

struct NoCapiCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* output;
};
void PrintTo(const NoCapiCase& c, std::ostream* out) { *out << c.name; }

class CapiInfoWithoutCapi : public CapiTestProgram, public ::testing::WithParamInterface<NoCapiCase> {};

// A machine without the CAPI driver: no CAPI device opens.
TEST_P(CapiInfoWithoutCapi, SaysWhatIsWrong) {
  const testsupport::TempDir dir;
  const std::string configFile = dir.File("without_capi.reg");
  std::ofstream(configFile, std::ios::binary) << "REGEDIT4\r\n\r\n";
  EXPECT_TRUE(Boot(configFile).empty());
  std::string output;
  EXPECT_EQ(RunCapiInfo(GetParam().args, output), GetParam().exitCode);
  EXPECT_EQ(output, GetParam().output);
  ExpectShutdownClean();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapiInfoWithoutCapi,
    ::testing::Values(NoCapiCase{"Information", {}, 1, "CAPI is not installed (CAPI_INSTALLED answered 0x1109)\n"},
                      NoCapiCase{"Check", {"--check"}, 1, "CAPI is not installed (CAPI_INSTALLED answered 0x1109)\n"},
                      NoCapiCase{"UnknownArgument", {"--all"}, 2, "usage: CapiInfo [--check]\n"},
                      NoCapiCase{"TwoArguments", {"--check", "--check"}, 2, "usage: CapiInfo [--check]\n"}),
    testsupport::RowName());

}  // namespace
