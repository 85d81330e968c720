// The commands on the booted machine's debug-log driver, with the test's
// client "abc" beside the CAPI driver's "pas".
#include "commands/interpreter.h"

#include <gtest/gtest.h>

#include "client/monitor_test_support.h"
#include "testsupport/row_name.h"

namespace {

using debugmon::CommandSource;
using debugmontest::TestComponent;

using debugmontest::MachineFileText;

// A directory of the machine's file system for the test's logs.
constexpr char kLogs[] = "C:\\logs";

// The replies quote the path exactly as it was typed, so the tests use this one helper for both
// the command and the expected text.
std::string LogPath(const std::string& name) { return std::string(kLogs) + "\\" + name; }

// Category listings fill the description up to 50 columns: "first category" has 14 characters and
// gets 36 blanks. A description must not be longer than 50, as the subtraction is unsigned and
// would wrap.
std::string Padded(const std::string& description) { return description + std::string(50 - description.size(), ' '); }

// Sends command lines straight to an interpreter that shares the fixture's monitor, and compares
// the console text, the return value and the state the driver holds. The interpreter has no
// console of its own here, which is why .cls can only answer with its error.
class InterpreterTest : public debugmontest::MonitorOnMachineTest {
 protected:
  // The order matters: the base sets up the machine, Connect has to come before the driver list is
  // asked for, and the log directory has to exist before a test opens a log in it.
  void SetUp() override {
    MonitorOnMachineTest::SetUp();
    Connect();
    CreateDirectoryA(kLogs, nullptr);
    monitor.logDirectory = kLogs;
    // As the monitor's start does.
    interpreter.LoadDriverList();
    // Takes away what the start has written, so that the first Run returns nothing but its own
    // reply.
    console.Take();
  }
  // The reply to `line`.
  std::string Run(const std::string& line, CommandSource source = CommandSource::Console) {
    // The return value is kept in `last`, because the reply is what most callers compare; only the
    // tests about going on or quitting look at it.
    last = interpreter.InterpretLine(line, source);
    return console.Take();
  }
  // A category as the driver has it now (copied out of the packed record).
  struct CategoryState {
    ULONG switchedOn;
    ULONG level;
  };
  // `index` is the zero-based place in the driver's array, not a mask bit, and at() throws when it
  // is out of range. The id must already be in the monitor's list, since its component handle
  // comes from there; the values themselves are read from the driver.
  CategoryState Category(const char* id, std::size_t index) {
    std::vector<MonitoringCategoryEntry> categories;
    EXPECT_NE(monitor.drivers.Find(id), nullptr);
    EXPECT_EQ(monitor.device.GetMonitoringCategoryArray(monitor.drivers.Find(id)->component, categories), 0);
    const MonitoringCategoryEntry& entry = categories.at(index);
    // The two fields are returned by value: the vector ends with this function, and EXPECT_EQ
    // binds references to its arguments, which fields of a packed record do not allow.
    return {entry.switchedOn, entry.level};
  }
  // A line of "abc" through the driver and the reader; true when the console showed it.
  bool PrintLine(const char* text) {
    // The text reaches the console by way of the driver and the reader, not from this call, so
    // Settle has to come before Take. Taking the text also keeps it out of the next command's
    // reply.
    component.Print(1, text);
    Settle();
    return console.Take().find(text) != std::string::npos;
  }

  TestComponent component;
  debugmon::Interpreter interpreter{monitor, nullptr};
  // Neither 0 nor 1, so a check made before any Run cannot pass by chance.
  int last = -1;
};

TEST_F(InterpreterTest, AnEmptyLineListsTheDriversAfterAskingTheDriverAgain) {
  // The ids are shown in capitals although commands may give them in small letters, as "abc" and
  // "pas" do below.
  EXPECT_EQ(Run(""), "ABC test component\r\nPAS uvcore\r\n");
  EXPECT_EQ(last, 1);
}

// For "abc" the whole listing is compared, for "pas" just one row, so the test does not depend on
// the rest of that driver's table.
TEST_F(InterpreterTest, ADriverIdShowsItsCategoriesAndActions) {
  EXPECT_EQ(Run("abc"), "-- CATEGORIES --\r\n"
                        "ONE\t" + Padded("first category") + "\t(off)\r\n"
                        "TWO\t" + Padded("second category") + "\t(off)\r\n"
                        "\r\n-- ACTIONS --\r\n"
                        "act\tan action\r\n");
  EXPECT_NE(Run("pas").find("ERR\t" + Padded("trace of error situations in SWM") + "\t(off)\r\n"), std::string::npos);
}

// 0x18 is 0x10 plus 0x8, so the category with bit 0x10 goes on and the one with 0x1 stays off. The
// first has index 2, which shows that the place in the array does not give the bit.
TEST_F(InterpreterTest, ZeroAndAMaskSetTheMaskWithoutAReply) {
  EXPECT_EQ(Run("pas 0 0x18"), "");
  // Refreshes the list between setting the mask and reading it, so the mask has to outlast a
  // refresh.
  Run("");
  EXPECT_EQ(Category("pas", 2).switchedOn, 1u) << "HDLC (0x10) is in the mask";
  EXPECT_EQ(Category("pas", 0).switchedOn, 0u) << "FDX (0x1) is not";
  EXPECT_EQ(Run("abc 0 3"), "");
  EXPECT_EQ(Category("abc", 1).switchedOn, 1u);
}

// Each step starts from the state the one before left. A bare name switches an off category on at
// level 10 and an on category off. With a number the level is set instead: 5 stays 5, 15 becomes
// 10 and 0 switches off. The reply shows the level in three places, so 5 appears as "(  5)".
TEST_F(InterpreterTest, ACategoryNameTogglesItAndANumberSetsItsLevel) {
  EXPECT_EQ(Run("abc one"), "ONE\tfirst category\t( 10)\r\n");
  EXPECT_EQ(Category("abc", 0).level, 10u);
  EXPECT_EQ(Run("ABC ONE"), "ONE\tfirst category\t(off)\r\n");
  EXPECT_EQ(Category("abc", 0).switchedOn, 0u);
  EXPECT_EQ(Run("abc two 5"), "TWO\tsecond category\t(  5)\r\n");
  EXPECT_EQ(Category("abc", 1).level, 5u);
  EXPECT_EQ(Run("abc two 15"), "TWO\tsecond category\t( 10)\r\n");
  EXPECT_EQ(Category("abc", 1).level, 10u);
  EXPECT_EQ(Run("abc two 0"), "TWO\tsecond category\t(off)\r\n");
  EXPECT_EQ(Category("abc", 1).switchedOn, 0u);
}

TEST_F(InterpreterTest, AnActionNameCallsTheActionWithTheNumbersThatFollow) {
  // This line has five tokens, the most the tokenizer keeps, so three numbers are all an action
  // can get. Each takes its base from its own text: 1, 0x2 and 03 arrive as 1, 2 and 3. Numbers
  // left out, as in the next line, arrive as 0.
  EXPECT_EQ(Run("abc act 1 0x2 03"), "");
  EXPECT_EQ(Run("abc ACT"), "");
  EXPECT_EQ(TestComponent::calls, (std::vector<TestComponent::Call>{{7, 1, 2, 3}, {7, 0, 0, 0}}));
}

// The log is opened before the list is rebuilt and written to afterwards. A rebuild that dropped
// the old driver's log would lose the line "kept".
TEST_F(InterpreterTest, AOneDriverLogSurvivesARefreshOfTheList) {
  EXPECT_EQ(Run(".log " + LogPath("abc.txt") + " abc"),
            "The new log-file for the driver: ABC has the name: " + LogPath("abc.txt") + "\r\n");
  Run(".level 10");
  Run("");
  PrintLine("kept");
  EXPECT_NE(MachineFileText(LogPath("abc.txt")).find("kept"), std::string::npos);
}

// Follows one log through its states: created, kept when a second name is given, closed, closed
// again without effect, and reopened. Later replies depend on the earlier commands, so the order
// of the steps cannot be changed.
TEST_F(InterpreterTest, LogFilesAreCreatedAppendedAndClosedWithTheirReplies) {
  const std::string all = LogPath("all.txt");
  Run(".level 10");
  EXPECT_EQ(Run(".log " + all), "The new log-file for all drivers has the name: " + all + "\r\n");
  EXPECT_EQ(Run(".log other.txt"), "The log-file for all drivers is not changed and has the name: " + all + "\r\n");
  EXPECT_TRUE(PrintLine("to all"));
  EXPECT_EQ(Run(".close"), "The log-file for all drivers with the name: " + all + " has been closed !\r\n");
  PrintLine("not logged");
  EXPECT_EQ(Run(".close"), "there is no existing log file for all drivers !\r\n");
  // The file now exists from the first .log, so it is opened for appending and the reply differs.
  // "to all" must still be in the text at the end.
  EXPECT_EQ(Run(".log " + all), "The log for all drivers is appended to: " + all + "\r\n");
  PrintLine("appended");
  Run(".close");
  const std::string text = MachineFileText(all);
  EXPECT_NE(text.find("to all"), std::string::npos);
  EXPECT_EQ(text.find("not logged"), std::string::npos);
  EXPECT_NE(text.find("appended"), std::string::npos);

  // The log for all drivers is closed by now; a log for one driver is opened, refused and closed
  // by its id, with replies of its own.
  const std::string pas = LogPath("pas.txt");
  EXPECT_EQ(Run(".log " + pas + " pas"), "The new log-file for the driver: PAS has the name: " + pas + "\r\n");
  EXPECT_EQ(Run(".log x.txt pas"), "There is already an existing one-driver-log-file with the name: " + pas);
  EXPECT_EQ(Run(".log x.txt nope"), "Error: the given Driver ID do not exist !\r\n");
  EXPECT_EQ(Run(".close pas"), "The log-file for the driver: PAS with the name: " + pas + " has been closed !\r\n");
  EXPECT_EQ(Run(".close pas"), "there is no existing log file for the driver: PAS !\r\n");
  EXPECT_EQ(Run(".close nope"), "the given Driver ID do not exist !\r\n");
  // A missing directory is not created for the log; the open fails and the reply names the path.
  EXPECT_EQ(Run(".log " + LogPath("missing\\dir.txt")),
            "The open procedure for the file: " + LogPath("missing\\dir.txt") + " has failed !\r\n");
}

// Each name would lead out of the log directory or into another one: by a parent step, by either
// kind of slash, or by a drive. "C:file.txt" has no slash at all and is still refused, because
// Windows reads it relative to the current directory of that drive.
TEST_F(InterpreterTest, ALogNamedOverTelnetIsAPlainNameInTheMonitorsDirectory) {
  for (const char* name : {"../escape.txt", "sub/file.txt", "C:file.txt", "..", "dir\\file.txt"}) {
    EXPECT_EQ(Run(std::string(".log ") + name, CommandSource::Telnet),
              std::string("A log-file named over TELNET must be a plain file name: ") + name + "\r\n");
  }
  // The reply repeats the bare name, while the file itself is then found under kLogs.
  EXPECT_EQ(Run(".log plain.txt", CommandSource::Telnet), "The new log-file for all drivers has the name: plain.txt\r\n");
  Run(".close");
  EXPECT_NE(MachineFileText(LogPath("plain.txt")), "<none>");
}

// The reply to .level repeats the number as typed, 15, but the categories get the limited level
// 10. Level 0 with an id switches off that driver's categories and must leave those of "pas" as
// they were.
TEST_F(InterpreterTest, LevelsAndDebugOutputForAllDriversOrOne) {
  EXPECT_EQ(Run(".level 15"), "All drivers have been set to level: 15\r\n");
  EXPECT_EQ(Category("pas", 0).level, 10u) << "the level is limited to 10";
  EXPECT_EQ(Category("abc", 1).switchedOn, 1u);
  EXPECT_EQ(Run(".LEVEL 0 abc"), "ABC level: 0\r\n");
  EXPECT_EQ(Category("abc", 1).switchedOn, 0u);
  EXPECT_EQ(Category("pas", 0).level, 10u) << "another driver changed";
  EXPECT_EQ(Run(".level 3 nope"), "the given Driver ID do not exist !\r\n");
  EXPECT_EQ(Run(".debug 1 pas"), "The driver: PAS has been switched for debug output: on\r\n");
  EXPECT_EQ(Run(".debug 0"), "All drivers have been switched for debug output: off\r\n");
  EXPECT_EQ(Run(".debug 1 nope"), "the given Driver ID do not exist !\r\n");
}

struct ReplyCase {
  const char* name;
  const char* line;
  const char* reply;
};

// Adds the parameter through WithParamInterface because InterpreterTest is already a gtest Test;
// TestWithParam would bring in a second Test base.
class InterpreterReplyTest : public InterpreterTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(InterpreterReplyTest, AnswersWithTheExactText) { EXPECT_EQ(Run(GetParam().line), GetParam().reply); }

// Compared character for character, so a change to the help text has to be made here too. The
// descriptions start after 29 columns, and the continued line is indented to match.
constexpr char kHelp[] =
    "[Enter]                      shows a list of all registered drivers with driver ids\r\n"
    "<DriverID>                   shows a list of all actions and debug categories of\r\n"
    "                             a driver specified by its driverId\r\n"
    "<DriverID> 0 <CategoryMask>  set category mask for the given DriverID\r\n"
    "<DriverID> <Command>         toggle category or execute action function\r\n"
    "<DriverID> <catgry> <level>  set level of a category for the given DriverID\r\n"
    ".cls                         clear monitor screen\r\n"
    ".log <FileName>              log output of all drivers to <FileName>\r\n"
    ".log <FileName> <DriverID>   log output of driver <DriverId> to <FileName>\r\n"
    ".close                       close log-file opened with .log <FileName>\r\n"
    ".close <DriverID>            close log-file opened for <DriverId>\r\n"
    ".level <level> <DriverID>    set a global level for <DriverId> 0..10(O=off)\r\n"
    ".level <level>               set a global level for all drivers: 0..10(O=off)\r\n"
    ".debug <status>              enables debug output for all drivers: 0=off 1=on\r\n"
    ".debug <status> <DriverID>   enables debug output for <DriverId>: 0=off 1=on\r\n"
    ".x or .exit or .q or .quit   close monitor application\r\n"
    ".h or .? or .help            getting help\r\n";

// The two unknown-command texts tell how far a line got: two exclamation marks when the first
// token matched nothing, three when the driver was found but the rest did not fit. "abc one 1 2"
// names a real category, yet a category takes one number at most.
INSTANTIATE_TEST_SUITE_P(
    Replies, InterpreterReplyTest,
    ::testing::Values(
        ReplyCase{"help", ".help", kHelp}, ReplyCase{"question mark", ".?", kHelp}, ReplyCase{"help in capitals", ".H", kHelp},
        ReplyCase{"unknown dot command", ".nothing", " !! unknown command !!  press '.h' for help\r\n"},
        ReplyCase{"unknown driver", "xyz", " !! unknown command !!  press '.h' for help\r\n"},
        ReplyCase{"six character id", "abcdef", " !! unknown command !!  press '.h' for help\r\n"},
        ReplyCase{"unknown category or action", "abc nothing", " !!! unknown command !!! press .h for help\r\n"},
        ReplyCase{"category with four tokens", "abc one 1 2", " !!! unknown command !!! press .h for help\r\n"},
        ReplyCase{"log syntax", ".log",
                  "enter one of the two possibilities:\r\n.log <Filename>\r\n or: \r\n.log <Filename> <DriverID>\r\n"},
        ReplyCase{"close syntax", ".close a b", "enter one of the two possibilities:\r\n.close\r\n or: \r\n.close <DriverID>\r\n"},
        ReplyCase{"level syntax", ".level", "enter the following syntax:\r\n.level <level> <DriverID> or:\r\n.level <level>\r\n"},
        ReplyCase{"debug syntax", ".debug 1 2 3",
                  "enter the following syntax:\r\n.debug <status>  or:\r\n.debug <status> <DriverID>\r\n"},
        ReplyCase{"clear screen without a console", ".cls", "\r\nError clearing screen\r\n"}),
    testsupport::RowName{});

class InterpreterQuitTest : public InterpreterTest, public ::testing::WithParamInterface<ReplyCase> {};

// A quit command writes nothing, so the 0 kept in `last` is what tells it from an ordinary
// command, which gives 1.
TEST_P(InterpreterQuitTest, QuitCommandsAnswerZeroWithoutAReply) {
  EXPECT_EQ(Run(GetParam().line), "");
  EXPECT_EQ(last, 0);
}

INSTANTIATE_TEST_SUITE_P(Quits, InterpreterQuitTest,
                         ::testing::Values(ReplyCase{"x", ".x", ""}, ReplyCase{"exit", ".exit", ""},
                                           ReplyCase{"q", ".q", ""}, ReplyCase{"quit in capitals", ".QUIT", ""}),
                         testsupport::RowName{});

}  // namespace
