// The monitor's connection to the debug-log driver of the booted machine,
// and to doubles of it.
#include "client/driver_client.h"

#include <gtest/gtest.h>

#include <string>

#include "client/monitor_test_support.h"

namespace {

using debugmontest::MonitorOnMachineTest;
using debugmontest::TestComponent;

// Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// With 0x1000 bytes a half holds 2048. Each of the 200 lines takes at least 13 bytes with its
// "\r\nabc " prefix and its zero, 2600 together, so one half cannot hold them all and the reader
// has to swap.
TEST_F(MonitorOnMachineTest, TheReaderHandsEveryLineOnInOrderAcrossTheHalves) {
  TestComponent component;
  Connect(0x1000);
  ASSERT_EQ(monitor.device.SetAGlobalLevel(10), 0);
  std::string expected;
  for (int round = 0; round < 20; ++round) {
    for (int line = 0; line < 10; ++line) {
      const std::string text = "line " + std::to_string(round * 10 + line);
      component.Print(1, text.c_str());
      expected += text + ";";
    }
    // Lets the reader empty the buffer after every ten lines, before more are printed.
    Settle();
  }
  const std::string shown = console.Take();
  std::string seen;
  for (std::size_t at = shown.find("line "); at != std::string::npos; at = shown.find("line ", at + 1)) {
    seen += shown.substr(at, shown.find_first_of("\r ", at + 5) - at) + ";";
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Count(shown, "\r\nabc "), 200u);
  EXPECT_EQ(Count(shown, "buffer overrun"), 0u);
}

// Lists are read in two steps: a request for 0 entries answers with the count alone, and a second
// one with that count fetches the entries. The component value from the driver list is then the
// key for its categories and actions.
TEST_F(MonitorOnMachineTest, RecordsAreReadWithTheSizesOfThisBuild) {
  TestComponent component;
  Connect();
  ULONG count = 0;
  std::vector<ClientDriverEntry> list;
  ASSERT_EQ(monitor.device.GetListOfAllClientDrivers(0, count, list), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(list.empty()) << "a count-only request gave entries";
  ASSERT_EQ(monitor.device.GetListOfAllClientDrivers(count, count, list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[1].shortName, "abc");
  EXPECT_STREQ(list[1].longName, "test component");
  std::vector<MonitoringCategoryEntry> categories;
  ASSERT_EQ(monitor.device.GetMonitoringCategoryArray(list[1].component, categories), 0);
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_STREQ(categories[1].shortName, "TWO");
  EXPECT_EQ(ULONG{categories[1].bit}, 2u);
  std::vector<ActionFunctionEntry> actions;
  ASSERT_EQ(monitor.device.GetActionFunctionTable(list[1].component, 0, count, actions), 0);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(monitor.device.GetActionFunctionTable(list[1].component, count, count, actions), 0);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(ULONG{actions[0].actionId}, 7u);
  EXPECT_STREQ(actions[0].shortName, "act");
}

TEST_F(MonitorOnMachineTest, AFailedRequestPrintsClosesTheDeviceAndEndsTheProgramWithOne) {
  Connect();
  // Drops what connecting may have printed, so that the next Take holds the failed request's text
  // alone.
  console.Take();
  EXPECT_EQ(monitor.device.SetMonitoringMask(0x1234, 1), 1) << "a component the driver does not know";
  EXPECT_EQ(console.Take(), "DeviceIOControl failed\n");
  EXPECT_TRUE(monitor.Quitting());
  EXPECT_EQ(monitor.ExitCode(), 1);
  EXPECT_FALSE(monitor.device.IsOpen());
  // The first failure closed the device, so this request also answers 1 but prints nothing more.
  EXPECT_EQ(monitor.device.SetAGlobalLevel(1), 1);
  EXPECT_EQ(console.Take(), "") << "a closed device complained again";
}

// The second Connect succeeds only if the first disconnect really detached, and the printed line
// proves that the new reader runs.
TEST_F(MonitorOnMachineTest, DisconnectDetachesSoThatTheNextMonitorAttaches) {
  Connect();
  EXPECT_EQ(client.DisconnectFromDriver(), 0);
  EXPECT_FALSE(client.Connected());
  TestComponent component;
  Connect();
  ASSERT_EQ(monitor.device.SetAGlobalLevel(10), 0);
  component.Print(2, "after the second attach");
  Settle();
  EXPECT_NE(console.Take().find("after the second attach"), std::string::npos);
}

// No machine is booted here, so opening the device fails. That ends the attempt but not the
// program, unlike a refused version. The input lock is not needed, as no reader starts.
TEST(DriverClientTest, WithoutTheDeviceItSaysInvalidHandleAndAnswersTwo) {
  testsupport::ClientProgram program("WyxMon");
  debugmontest::ConsoleText console;
  debugmon::Monitor monitor(console.Sink());
  debugmon::DriverClient client(monitor);
  EXPECT_EQ(client.ConnectToDriver(0x4000, [](const char*, ULONG) {}), debugmon::kDeviceNotOpened);
  EXPECT_EQ(console.Take(), "Invalid handle value\n");
  EXPECT_FALSE(monitor.Quitting());
}

// The device writes 2 into the system buffer but completes the request with an error status, and
// then the buffer is not copied back to the caller. The version therefore keeps its initial 0.
TEST(DriverClientTest, ARefusedVersionShowsTheCellAsTheCopyBackRuleLeavesItAndEndsWithOne) {
  debugmontest::RefusingWyxDevice device;
  {
    // The inner scope destroys the client and the monitor before the device and its symbolic link
    // go.
    testsupport::ClientProgram program("WyxMon");
    debugmontest::ConsoleText console;
    debugmon::Monitor monitor(console.Sink());
    debugmon::DriverClient client(monitor);
    EXPECT_EQ(client.ConnectToDriver(0x4000, [](const char*, ULONG) {}), debugmon::kProgramEnded);
    EXPECT_EQ(console.Take(), "Incompatible WYX.SYS version\nMonitor Version: 3\nWYX.SYS Version: 0\n");
    EXPECT_EQ(monitor.ExitCode(), 1);
    EXPECT_FALSE(monitor.device.IsOpen());
  }
}

}  // namespace
