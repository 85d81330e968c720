// The line sink: a half of the shared buffer to the output and the logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/driver_client.h"
#include "client/monitor_test_support.h"
#include "testsupport/client_program.h"

namespace {

using debugmon::ClientDriver;

using debugmontest::MachineFileText;

// A half as the driver leaves it: lines with their zeros, an empty string behind.
std::vector<char> Half(const std::vector<std::string>& lines, std::size_t size = 512) {
  // The zero fill already supplies each line's terminator and the empty string behind the last.
  // The lines with their zeros must fit into size, as the copy does not check: "ab" and "c" go to
  // offsets 0 and 3.
  std::vector<char> half(size, '\0');
  std::size_t offset = 0;
  for (const std::string& line : lines) {
    std::copy(line.begin(), line.end(), half.begin() + static_cast<long>(offset));
    offset += line.size() + 1;
  }
  return half;
}

class WriteLinesTest : public ::testing::Test {
 public:
  // These members are public because the thread function in the last test reaches them through a
  // WriteLinesTest pointer, which protected access would not allow.
  void SetUp() override {
    ASSERT_TRUE(monitor.CreateInputLock());
    std::vector<ClientDriver> drivers(2);
    drivers[0].id = "PAS";
    drivers[1].id = "ABC";
    monitor.drivers.Replace(std::move(drivers));
  }
  // A new log in the machine's C:\\ (each test's process has a file system of its own).
  void OpenLog(debugmon::LogFile& log, const std::string& name) {
    // Removes a leftover file so that Open answers Created; a failure because there is none does
    // not matter.
    DeleteFileA(("C:\\" + name).c_str());
    ASSERT_EQ(log.Open(name, "C:\\" + name), debugmon::LogOpen::Created);
  }
  void Write(const std::vector<char>& half) {
    WriteLines(monitor, half.data(), static_cast<ULONG>(half.size()));
  }

  testsupport::ClientProgram program{"WyxMon"};
  debugmontest::ConsoleText console;
  debugmon::Monitor monitor{console.Sink()};
};

// "0000:" has five characters and passes the length limit but is not registered, so the row stays
// with PAS. "not-a-driver" is too long for an id, so that line stays with ABC.
TEST_F(WriteLinesTest, EachLineReachesTheOutputTheAllDriversLogAndItsDriversLog) {
  OpenLog(monitor.allDriversLog, "all.txt");
  OpenLog(monitor.drivers.Find("pas")->log, "pas.txt");
  OpenLog(monitor.drivers.Find("abc")->log, "abc.txt");
  const std::vector<std::string> lines = {
      "\r\npas 00:00:01,000 hex",
      "\r\n0000: 31 32 33",  // a hex row continues the line before it
      "\r\nabc 00:00:01,010 second driver",
      "\r\nnot-a-driver text",
      "\r\nPAS 00:00:01,020 upper case",
  };
  Write(Half(lines));
  const std::string all = lines[0] + lines[1] + lines[2] + lines[3] + lines[4];
  EXPECT_EQ(console.Take(), all);
  EXPECT_EQ(MachineFileText("C:\\all.txt"), all);
  EXPECT_EQ(MachineFileText("C:\\pas.txt"), lines[0] + lines[1] + lines[4]);
  EXPECT_EQ(MachineFileText("C:\\abc.txt"), lines[2] + lines[3]);
}

// The remembered driver lives in the monitor and not in WriteLines, so it survives from one call
// to the next.
TEST_F(WriteLinesTest, AContinuationAtTheStartOfAHalfKeepsTheDriverOfTheHalfBefore) {
  OpenLog(monitor.drivers.Find("abc")->log, "abc.txt");
  Write(Half({"\r\nabc 00:00:01,010 first half"}));
  Write(Half({"\r\n0010: 41 42"}));
  EXPECT_EQ(MachineFileText("C:\\abc.txt"), "\r\nabc 00:00:01,010 first half\r\n0010: 41 42");
}

// The first byte is zero, so the loop never runs, but the flush behind it still sends the text
// appended earlier.
TEST_F(WriteLinesTest, AHalfThatStartsEmptyWritesNothingAndStillFlushesOnce) {
  monitor.output.Append("left in the output");
  Write(Half({}));
  EXPECT_EQ(console.Take(), "left in the output");
}

// Each of the two lines has 23 characters and a zero, so the offset reaches 48 of 64 and finds the
// empty string. The second half has no zero at all, and only its size ends the line.
TEST_F(WriteLinesTest, TheOverrunLinePassesThroughAndAnUnterminatedHalfStopsAtItsEnd) {
  std::vector<char> half = Half({"\r\npas 00:00:01,000 last", " \r\n!! buffer overrun !!"}, 64);
  Write(half);
  EXPECT_EQ(console.Take(), "\r\npas 00:00:01,000 last \r\n!! buffer overrun !!");
  std::vector<char> full(16, 'x');
  Write(full);
  EXPECT_EQ(console.Take(), std::string(16, 'x'));
}

TEST_F(WriteLinesTest, DriverLinesWaitWhileTheInputLockIsHeld) {
  ASSERT_TRUE(monitor.TakeInput());
  // A second thread is needed, because a mutex lets its owner take it again and a write from this
  // thread would not wait.
  HANDLE writer = CreateThread(
      nullptr, 0,
      [](LPVOID context) -> DWORD {
        auto* test = static_cast<WriteLinesTest*>(context);
        test->Write(Half({"\r\npas 00:00:02,000 waited"}));
        return 0;
      },
      this, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(writer, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(console.Take(), "") << "a driver line came while a command was being typed";
  ASSERT_TRUE(monitor.ReleaseInput());
  // The writer must have finished before the console is read, or its text might still be on the
  // way.
  EXPECT_EQ(WaitForSingleObject(writer, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(writer);
  EXPECT_EQ(console.Take(), "\r\npas 00:00:02,000 waited");
}

}  // namespace
