/*
 * Runs ParseHostOptions over a table of command lines and compares the result field by field. A
 * row that must be refused only needs a non-empty error text; the wording is left to the tests
 * that run the whole program. Nothing is shared between rows, so one can be added or removed
 * alone.
 */
#include "host/host_options.h"
#include "testsupport/row_name.h"

#include <gtest/gtest.h>

namespace {

struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  // When false, the expected fields that follow are not compared.
  bool ok;
  std::string configFile;
  bool virtualClock;
  // Empty means no --for was given, which differs from 0.0, a run of no length.
  std::optional<double> runFor;
  std::vector<std::string> command;
  // The fields from here on have defaults, so a row names them only when it expects something
  // else; they are filled by position, so an earlier one must be written to reach a later one.
  bool showHelp = false;
  std::string captureFile = "";
  bool debugOutput = false;
  bool gui = false;
};
void PrintTo(const OptionsCase& row, std::ostream* out) { *out << row.name; }

class HostOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(HostOptionsTest, Parses) {
  const OptionsCase& c = GetParam();
  std::string error;
  std::optional<host::HostOptions> options = host::ParseHostOptions(c.args, error);
  // An ASSERT, not an EXPECT: the options are dereferenced below, which needs a value. `error` is
  // printed when a good line was refused.
  ASSERT_EQ(options.has_value(), c.ok) << error;
  if (!c.ok) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(options->configFile, c.configFile);
  EXPECT_EQ(options->virtualClock, c.virtualClock);
  // Compared exactly, which holds because the numbers in the accepted rows (0, 1.5, 5 and 9e11)
  // have exact doubles.
  EXPECT_EQ(options->runForSeconds, c.runFor);
  EXPECT_EQ(options->command, c.command);
  EXPECT_EQ(options->showHelp, c.showHelp);
  EXPECT_EQ(options->captureFile, c.captureFile);
  EXPECT_EQ(options->debugOutput, c.debugOutput);
  EXPECT_EQ(options->gui, c.gui);
}

// Rows worth keeping when the parser changes: "--for 0 run Pyrrin --x 7" shows that --x after the
// program's name is not parsed as a host option. 9e11 and 900000000000.001 stand on either side of
// the limit; doubles of that size are about 0.00012 apart, so the second really is larger.
// HelpIgnoresTheRest has an unknown option after -h, which must not turn the help into an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostOptionsTest,
    ::testing::Values(
        OptionsCase{"Nothing", {}, true, "", false, std::nullopt, {}},
        OptionsCase{"AllOptions", {"--config", "a.reg", "--virtual-clock", "--for", "1.5"}, true, "a.reg", true, 1.5, {}},
        OptionsCase{"RunKeepsProgramArguments", {"--for", "0", "run", "Pyrrin", "--x", "7"}, true, "", false, 0.0,
                    {"run", "Pyrrin", "--x", "7"}},
        OptionsCase{"Devices", {"devices"}, true, "", false, std::nullopt, {"devices"}},
        OptionsCase{"CapiInfo", {"--virtual-clock", "capi-info"}, true, "", true, std::nullopt, {"capi-info"}},
        OptionsCase{"CapiInfoWithArgument", {"capi-info", "1"}, false, "", false, std::nullopt, {}},
        OptionsCase{"RegExport", {"reg", "export", "HKEY_LOCAL_MACHINE\\System"}, true, "", false, std::nullopt,
                    {"reg", "export", "HKEY_LOCAL_MACHINE\\System"}},
        OptionsCase{"Capture", {"--capture", "lines.pcapng", "--for", "5"}, true, "", false, 5.0, {}, false, "lines.pcapng"},
        OptionsCase{"DebugOutput", {"--debug-output", "run", "WyxMon"}, true, "", false, std::nullopt,
                    {"run", "WyxMon"}, false, "", true},
        OptionsCase{"GuiRun", {"--gui", "run", "Brel"}, true, "", false, std::nullopt, {"run", "Brel"}, false, "", false,
                    true},
        OptionsCase{"Control", {"control", "FenkNTmm"}, true, "", false, std::nullopt, {"control", "FenkNTmm"}},
        OptionsCase{"ControlOpening", {"control", "FenkNTmm", "--open", "0"}, true, "", false, std::nullopt,
                    {"control", "FenkNTmm", "--open", "0"}},
        OptionsCase{"ControlWithoutApplet", {"control"}, false, "", false, std::nullopt, {}},
        OptionsCase{"ControlOpeningNothing", {"control", "FenkNTmm", "--open"}, false, "", false, std::nullopt, {}},
        OptionsCase{"CaptureWithoutFile", {"--capture"}, false, "", false, std::nullopt, {}},
        OptionsCase{"ConfigWithoutFile", {"--config"}, false, "", false, std::nullopt, {}},
        OptionsCase{"ForWithoutNumber", {"--for", "soon"}, false, "", false, std::nullopt, {}},
        OptionsCase{"NegativeFor", {"--for", "-1"}, false, "", false, std::nullopt, {}},
        OptionsCase{"ForTheLongestRun", {"--for", "9e11"}, true, "", false, 9e11, {}},
        OptionsCase{"ForJustBeyondTheLongestRun", {"--for", "900000000000.001"}, false, "", false, std::nullopt, {}},
        OptionsCase{"Help", {"--help"}, true, "", false, std::nullopt, {}, true},
        OptionsCase{"ShortHelp", {"-h"}, true, "", false, std::nullopt, {}, true},
        OptionsCase{"HelpIgnoresTheRest", {"--for", "1", "-h", "--fast"}, true, "", false, std::nullopt, {}, true},
        OptionsCase{"UnknownOption", {"--fast"}, false, "", false, std::nullopt, {}},
        OptionsCase{"RunWithoutProgram", {"run"}, false, "", false, std::nullopt, {}},
        OptionsCase{"UnknownCommand", {"reboot"}, false, "", false, std::nullopt, {}},
        OptionsCase{"RegWithoutKey", {"reg", "export"}, false, "", false, std::nullopt, {}}),
    testsupport::RowName());

}  // namespace
