#include "host/host_options.h"

#include <gtest/gtest.h>

namespace {

struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  std::string configFile;
  bool virtualClock;
  std::optional<double> runFor;
  std::vector<std::string> command;
  std::string captureFile = "";
};

class HostOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(HostOptionsTest, Parses) {
  const OptionsCase& c = GetParam();
  std::string error;
  std::optional<host::HostOptions> options = host::ParseHostOptions(c.args, error);
  ASSERT_EQ(options.has_value(), c.ok) << error;
  if (!c.ok) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(options->configFile, c.configFile);
  EXPECT_EQ(options->virtualClock, c.virtualClock);
  EXPECT_EQ(options->runForSeconds, c.runFor);
  EXPECT_EQ(options->command, c.command);
  EXPECT_EQ(options->captureFile, c.captureFile);
}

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
        OptionsCase{"Capture", {"--capture", "lines.pcapng", "--for", "5"}, true, "", false, 5.0, {}, "lines.pcapng"},
        OptionsCase{"CaptureWithoutFile", {"--capture"}, false, "", false, std::nullopt, {}},
        OptionsCase{"ConfigWithoutFile", {"--config"}, false, "", false, std::nullopt, {}},
        OptionsCase{"ForWithoutNumber", {"--for", "soon"}, false, "", false, std::nullopt, {}},
        OptionsCase{"NegativeFor", {"--for", "-1"}, false, "", false, std::nullopt, {}},
        OptionsCase{"UnknownOption", {"--fast"}, false, "", false, std::nullopt, {}},
        OptionsCase{"RunWithoutProgram", {"run"}, false, "", false, std::nullopt, {}},
        OptionsCase{"UnknownCommand", {"reboot"}, false, "", false, std::nullopt, {}},
        OptionsCase{"RegWithoutKey", {"reg", "export"}, false, "", false, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

}  // namespace
