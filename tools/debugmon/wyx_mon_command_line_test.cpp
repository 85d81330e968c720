// WyxMon's command line as `sorvant run` hands it over, on the default
// machine and on one where the service is installed already.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "testsupport/row_name.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace {

// The default machine with the monitor's service entry in its registry.
std::string InstalledConfiguration(const testsupport::TempDir& directory) {
  std::ifstream defaults(SORVANT_CONFIG_DIR "/default.reg", std::ios::binary);
  std::ostringstream text;
  // The section goes after the default entries in the same file, so it needs no second file
  // header. The leading "\r\n" puts its key on a line of its own even if the default file ends
  // without a line break. The port is in hex: 00000017 is 23.
  text << defaults.rdbuf()
       << "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Wyxmon]\r\n"
          "\"Type\"=dword:00000010\r\n\"Start\"=dword:00000003\r\n\"ErrorControl\"=dword:00000001\r\n"
          "\"ImagePath\"=\"C:\\\\Windows\\\\System32\\\\WyxMon.exe /s\"\r\n\"Port\"=dword:00000017\r\n\r\n";
  const std::string path = directory.File("installed.reg");
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before its path is handed to a program that reads it.
  std::ofstream(path, std::ios::binary) << text.str();
  return path;
}

struct CommandLineCase {
  const char* name;
  bool installed;
  std::vector<std::string> arguments;
  std::string printed;
};

class WyxMonCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(WyxMonCommandLineTest, PrintsWhatTheOptionsDoAndEndsWithZero) {
  testsupport::TempDir directory;
  // The conditional yields a std::string in both cases. The temporary directory is declared first,
  // so it still exists while the program reads the configuration.
  const std::string configuration =
      GetParam().installed ? InstalledConfiguration(directory) : SORVANT_CONFIG_DIR "/default.reg";
  std::vector<std::string> command{SORVANT_PROGRAM, "--config", configuration, "--virtual-clock", "run", "WyxMon"};
  // The row's arguments follow the program name, as in `run WyxMon /p 2323 /i`, so they belong to
  // WyxMon and not to the host.
  command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const testsupport::ProgramRun run = testsupport::RunProgram(command);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The printed text and the host's closing line are sought as one string, so nothing may come
  // between them, while output ahead of them is allowed.
  EXPECT_NE(run.output.find(GetParam().printed + "program WyxMon exited with 0\n"), std::string::npos) << run.output;
}

// The messages must match those in wyx_mon_module.cpp byte for byte, "installled" included. The
// help row shows that /h still leads to the option list when a valid option comes before it.
INSTANTIATE_TEST_SUITE_P(
    Options, WyxMonCommandLineTest,
    ::testing::Values(CommandLineCase{"unknown option", false, {"/x"}, debugmon::OptionList()},
                      CommandLineCase{"help", false, {"/b", "64", "/h"}, debugmon::OptionList()},
                      CommandLineCase{"install", false, {"/p", "2323", "/i"}, "WyxService installled !\r\n"},
                      CommandLineCase{"install when installed", true, {"/i"}, "WyxService already installled !\r\n"},
                      CommandLineCase{"remove when not installed", false, {"/u"}, "WyxService not installled !\r\n"},
                      CommandLineCase{"remove when installed", true, {"/u"}, "WyxService deinstalled !\r\n"}),
    testsupport::RowName{});

}  // namespace
