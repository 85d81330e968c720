// The command file at start and the console's input thread.
#include "commands/console_input.h"

#include <gtest/gtest.h>

#include "commands/scripted_console.h"

namespace {

// Runs against a connected monitor whose driver list is loaded beforehand, so ids such as "pas"
// resolve. The text that loading produced is taken away, and each test sees just its own output.
class ConsoleInputTest : public debugmontest::MonitorOnMachineTest {
 protected:
  void SetUp() override {
    MonitorOnMachineTest::SetUp();
    Connect();
    interpreter.LoadDriverList();
    console.Take();
  }
  void TearDown() override {
    // The console is closed and the thread joined before the base class tears down the monitor
    // that the thread uses.
    scripted.Close();
    input.Join();
    MonitorOnMachineTest::TearDown();
  }
  static std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = "C:\\" + name;
    debugmontest::WriteMachineFile(path, text);
    return path;
  }

  debugmontest::ScriptedConsole scripted{console};
  debugmon::Interpreter interpreter{monitor, &scripted};
  int stops = 0;
  // Declared last and so destroyed first: its destructor joins the thread while the console and
  // interpreter still exist. The stop handler counts and raises the quit flag but doesn't join,
  // since it runs on the input thread.
  debugmon::ConsoleInput input{monitor, interpreter, scripted, [this] {
                                 ++stops;
                                 monitor.SetQuit();
                               }};
};

TEST_F(ConsoleInputTest, TheCommandFileRunsEachLineAndItsQuitHasNoEffect) {
  // The quit stands in the middle, so the reply to the third line shows that reading went on after
  // it.
  const std::string file = WriteFile("commands.txt", ".level 15\r\n.quit\r\n.debug 1 pas\n");
  debugmon::RunCommandFile(monitor, interpreter, file);
  EXPECT_EQ(console.Take(), "All drivers have been set to level: 15\r\n"
                            "The driver: PAS has been switched for debug output: on\r\n");
  EXPECT_FALSE(monitor.Quitting());
}

TEST_F(ConsoleInputTest, AMissingCommandFileFallsBackToTheStandardName) {
  debugmon::RunCommandFile(monitor, interpreter, "C:\\missing.txt");
  EXPECT_EQ(console.Take(), "the file couldn't be found\r\nthe open file is the standard file: \"wyxcmd.txt\" \r\n");
}

TEST_F(ConsoleInputTest, ABlankGivesThePromptAndTheLineIsInterpreted) {
  ASSERT_TRUE(input.Start());
  scripted.TypeKey('x');
  Settle();
  EXPECT_EQ(console.Take(), "") << "a key other than the blank did something";
  scripted.TypeCommand(".level 15");
  Settle();
  EXPECT_EQ(console.Take(), "\r\n->All drivers have been set to level: 15\r\n");
  scripted.TypeCommand(".cls");
  Settle();
  EXPECT_EQ(scripted.Clears(), 1);
  scripted.TypeCommand(".quit");
  Settle();
  EXPECT_EQ(stops, 1);
  input.Join();
  // Taken after the join, so the lock can only be free if the thread released it on its way out.
  EXPECT_TRUE(monitor.TakeInput()) << "the quit kept the input lock";
  monitor.ReleaseInput();
}

TEST_F(ConsoleInputTest, ALineTypedBeforeThePromptIsDroppedAndOneTypedAfterItIsRead) {
  ASSERT_TRUE(input.Start());
  // The line is queued before the prompt shows, where Run's DiscardInput drops it.
  scripted.TypeAhead(".level 15");
  Settle();
  const std::string ahead = console.Take();
  EXPECT_TRUE(ahead.starts_with("\r\n->"));
  EXPECT_EQ(ahead.find("level: 15"), std::string::npos) << "the line typed ahead was read";
  scripted.TypeCommand(".level 15");
  Settle();
  EXPECT_EQ(console.Take(), "\r\n->All drivers have been set to level: 15\r\n");
}

}  // namespace
