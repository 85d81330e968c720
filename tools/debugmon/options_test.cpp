/*
 * Checks the parsing of the command line and the texts built from it. Most parsing cases are rows
 * of one table, each comparing the action, the settings and the printed text after a full parse.
 * The address option that succeeds has its own test, since the rows hold no address. Fixtures that
 * may reach inet_addr keep a client program alive around the call.
 */
#include "options.h"

#include <gtest/gtest.h>

#include "testsupport/client_program.h"
#include "testsupport/row_name.h"

namespace {

using debugmon::ProgramAction;

// One command line and all that is expected of it; `name` labels the row in the test's name.
struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  ProgramAction action;
  ULONG bufferSize;
  DWORD port;
  bool console;
  std::string printed;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {
 protected:
  // inet_addr belongs to the program's Winsock.
  testsupport::ClientProgram program{"WyxMon"};
};

TEST_P(OptionsTest, ReadsTheOptionsLeftToRight) {
  const debugmon::ParsedOptions parsed = debugmon::ParseOptions(GetParam().arguments);
  EXPECT_EQ(parsed.action, GetParam().action);
  EXPECT_EQ(parsed.settings.bufferSize, GetParam().bufferSize);
  EXPECT_EQ(parsed.settings.port, GetParam().port);
  EXPECT_EQ(parsed.settings.console, GetParam().console);
  EXPECT_EQ(parsed.printed, GetParam().printed);
}

// Built during static initialisation from literals alone, so it depends on no other file's
// globals, and it stands before the rows that use it.
const std::string kList = debugmon::OptionList();

// The rows sit on the edges of the rules. 8 is below the minimum of 16 and leaves 0x4000, while 64
// gives 64 * 1024 = 0x10000. 4194304 is one more than the limit: in bytes it would be 2^32, which
// wraps to 0 in 32 bits. The two install rows differ only in order and show that a port after /i
// is not read. "localhost" is refused because inet_addr resolves no names.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    ::testing::Values(
        OptionCase{"none", {}, ProgramAction::Run, 0x4000, 23, true, ""},
        OptionCase{"buffer 8 keeps 16 kB", {"/b", "8"}, ProgramAction::Run, 0x4000, 23, true, ""},
        OptionCase{"buffer 64", {"/b", "64"}, ProgramAction::Run, 0x10000, 23, true, ""},
        OptionCase{"buffer too large to count in bytes", {"/b", "4194304"}, ProgramAction::Run, 0x4000, 23, true, ""},
        OptionCase{"port before install", {"/p", "2323", "/i"}, ProgramAction::Install, 0x4000, 2323, true, ""},
        OptionCase{"install before port", {"/i", "/p", "2323"}, ProgramAction::Install, 0x4000, 23, true, ""},
        OptionCase{"remove", {"/u"}, ProgramAction::Remove, 0x4000, 23, true, ""},
        OptionCase{"service", {"/s"}, ProgramAction::Run, 0x4000, 23, false, "Starting WyxMon as service !\r\n"},
        OptionCase{"unknown option", {"/x"}, ProgramAction::ShowOptions, 0x4000, 23, true, kList},
        OptionCase{"help after a setting", {"/b", "32", "/h"}, ProgramAction::ShowOptions, 0x8000, 23, true, kList},
        OptionCase{"missing value", {"/p"}, ProgramAction::ShowOptions, 0x4000, 23, true, kList},
        OptionCase{"port out of range", {"/p", "70000"}, ProgramAction::ShowOptions, 0x4000, 23, true, kList},
        OptionCase{"listen address that is none", {"/l", "localhost"}, ProgramAction::ShowOptions, 0x4000, 23, true,
                   kList}),
    testsupport::RowName{});

class ListenAddressOptionTest : public ::testing::Test {
 protected:
  testsupport::ClientProgram program{"WyxMon"};
};

// The setting holds the text, not the converted number. The /p that follows shows that /l consumed
// exactly one value.
TEST_F(ListenAddressOptionTest, TheAddressIsKeptAsGiven) {
  const debugmon::ParsedOptions parsed = debugmon::ParseOptions({"/l", "127.0.0.2", "/p", "2323"});
  EXPECT_EQ(parsed.action, ProgramAction::Run);
  EXPECT_EQ(parsed.settings.listenAddress, "127.0.0.2");
  EXPECT_EQ(parsed.settings.port, 2323u);
}

TEST(BannerTest, ShowsTheVersionAndTheBufferSizeInKilobytes) {
  EXPECT_EQ(debugmon::Banner(0x10000),
            "********************** Wyx Debug Driver ***********************\r\n"
            "V2.01 (#23), Jan 25,1999\r\nbuffer size: 64 kByte\r\n");
}

TEST(OptionListTest, NamesTheListeningAddressOption) {
  // rfind with position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(kList.rfind("\r\n Command line parameters:\r\n/b <buffersize>", 0), 0u);
  EXPECT_NE(kList.find("/l <address> Set TELNET listening address of wyxmon (default 127.0.0.1)\r\n"), std::string::npos);
  EXPECT_NE(kList.find("/u Uninstall wyxmon service\r\n"), std::string::npos);
}

}  // namespace
