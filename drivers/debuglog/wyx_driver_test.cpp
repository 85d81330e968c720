// The debug-log driver as a module and a monitor program see it: a test
// module registers a component and prints, the monitor attaches its buffer,
// reads the lines and tunes the component through the debug device.
#include <gtest/gtest.h>

#include "debuglog/log_function_table.h"
#include "wyx_test_support.h"

namespace {

using wyxtest::MonitorProgram;
using wyxtest::WyxDriverTest;

// The buffer is used as two halves, here of 8192 bytes each, and Lines takes the number of the
// half to read.
constexpr ULONG kMonitorSize = 16 * 1024;

struct ActionCall {
  ULONG id, value, a, b, c;
};
// Global because the action callback is a plain function without a context argument. A test clears
// it before triggering an action.
std::vector<ActionCall> actionCalls;

void RecordAction(ULONG id, ULONG value, ULONG a, ULONG b, ULONG c) { actionCalls.push_back({id, value, a, b, c}); }

// The first value of a row is the category's bit in the mask, so mask 0x5 means "err" and "data".
const KormetCategoryDesc kCategories[] = {
    {0x1, "err", "errors"},
    {0x2, "call", "call control"},
    {0x4, "data", "data transfer"},
};
const LogActionDesc kActions[] = {
    {7, 70, "dump", "dump the tables"},
    {8, 80, "reset", "reset the counters"},
};

// A module that registers the component "tmod" the way a driver does.
class TestModule {
 public:
  // The counts 3 and 2 must match the two tables. The driver has to be loaded by then, or the
  // registration answers 9 and the expectation fails.
  TestModule() {
    EXPECT_EQ(KormetRegister("test module", "tmod", 3, kCategories, 2, kActions, RecordAction, &handle), 0u);
  }
  LogComponentHandle handle = nullptr;
};

// 14:03:07.045 local time.
void SetClockTo140307045() {
  // The clock starts at midnight, so the advance is the time of day: 14 * 60 + 3 = 843 minutes,
  // then 50587 seconds, then 50587045 milliseconds.
  ntctl::AdvanceClock((((14 * 60 + 3) * 60 + 7) * 1000 + 45) * ntctl::kClockMillisecond);
}

TEST_F(WyxDriverTest, MatchingLinesReachTheMonitorWithTheExactPrefixAndOthersDoNot) {
  SetClockTo140307045();
  TestModule module;
  MonitorProgram monitor;
  ASSERT_EQ(monitor.Attach(kMonitorSize), STATUS_SUCCESS);
  // Leaves "call" alone switched on, so of the lines below the one with mask 0x4 is dropped. Mask
  // 0 belongs to no category and passes.
  ASSERT_EQ(KormetSetCategoryMask(module.handle, 0x2), 0u);

  EXPECT_EQ(KormetPrintf(module.handle, 0x2, "call %d from %s", 5, "here"), 0u);
  // The result is 0 for a filtered line too; what was printed shows only in the monitor's buffer.
  EXPECT_EQ(KormetPrintf(module.handle, 0x4, "filtered out"), 0u);
  EXPECT_EQ(KormetPrintf(module.handle, 0, "mask 0 always passes"), 0u);
  EXPECT_EQ(KormetQuickPrintf(module.handle, 0x2, " continued"), 0u);

  // Three lines for four calls. The last has no prefix because it came from the quick form.
  EXPECT_EQ(monitor.Lines(1, kMonitorSize),
            (std::vector<std::string>{"\r\ntmod 14:03:07,045 call 5 from here",
                                      "\r\ntmod 14:03:07,045 mask 0 always passes", " continued"}));
  EXPECT_TRUE(monitor.EventSignalled()) << "the first line signals the armed event";
  EXPECT_EQ(ntctl::DebuggerOutput(), "") << "the debug-output flag is off";
}

TEST_F(WyxDriverTest, NothingIsFormattedWithoutMonitorOrDebugOutputAndTheDebuggerGetsTheLineWhenAsked) {
  TestModule module;
  // Mask 0 passes the filter, but there is neither a monitor nor debugger output to receive the
  // line, and the call still succeeds.
  EXPECT_EQ(KormetPrintf(module.handle, 0, "nobody listens"), 0u);
  EXPECT_EQ(ntctl::DebuggerOutput(), "");
  ASSERT_EQ(KormetSetDebugOutput(module.handle, 1), 0u);
  EXPECT_EQ(KormetPrintf(module.handle, 0, "to the debugger"), 0u);
  EXPECT_EQ(ntctl::DebuggerOutput(), "\r\ntmod 00:00:00,000 to the debugger");
}

TEST_F(WyxDriverTest, HexDumpHasTheExactLayout) {
  TestModule module;
  MonitorProgram monitor;
  ASSERT_EQ(monitor.Attach(kMonitorSize), STATUS_SUCCESS);
  // One byte more than a full hex line, so the dump also shows how a short last line is padded.
  UCHAR data[17];
  // Fills in 'A' to 'P'. The next two assignments replace 'D' and 'E', which is why the text
  // column reads "ABC..FGH".
  for (ULONG i = 0; i < 16; ++i) data[i] = static_cast<UCHAR>(0x41 + i);
  data[3] = 0x5F;  // '_' shows as '.'
  data[4] = 0x0A;
  data[16] = 0x7A;
  EXPECT_EQ(KormetHexDump(module.handle, 0, data, sizeof data, "hex"), 0u);
  // The title has no line break of its own, so the first hex line begins with one while the second
  // relies on the break ending the first.
  EXPECT_EQ(monitor.Lines(1, kMonitorSize),
            (std::vector<std::string>{
                "\r\ntmod 00:00:00,000 hex",
                "\r\n0000: 41 42 43 5F 0A 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABC..FGHIJKLMNOP\r\n",
                "0010: 7A                                                z               \r\n",
            }));
}

TEST_F(WyxDriverTest, HexDumpOf4096BytesAnswersOneAndTellsOnlyTheDebugger) {
  TestModule module;
  MonitorProgram monitor;
  // A hex line takes 74 characters and its NUL, so 256 of them need about 19200 bytes: less than
  // the 32768 of a half here, but more than the 8192 that kMonitorSize gives.
  constexpr ULONG kLarge = 64 * 1024;  // 256 hex lines fit in one half
  ASSERT_EQ(monitor.Attach(kLarge), STATUS_SUCCESS);
  std::vector<UCHAR> data(4096);
  // The limit is exclusive. The refused dump leaves no title in the monitor's half either, which
  // the later count of lines depends on.
  EXPECT_EQ(KormetHexDump(module.handle, 0, data.data(), 4096, "big"), 1u);
  EXPECT_EQ(ntctl::DebuggerOutput(), "Hexdump: len too long!");
  EXPECT_TRUE(monitor.Lines(1, kLarge).empty());
  EXPECT_EQ(KormetHexDump(module.handle, 0, data.data(), 4095, "big"), 0u);
  // 4095 bytes are 255 full lines and one of 15 bytes.
  EXPECT_EQ(monitor.Lines(1, kLarge).size(), 1u + 256u) << "the title and 256 hex lines";
}

TEST_F(WyxDriverTest, MonitorRequestsChangeMaskLevelsAndRunActions) {
  TestModule module;
  MonitorProgram monitor;
  // The requests name a component by the numeric value of its handle.
  const auto component = reinterpret_cast<ULONG_PTR>(module.handle);
  ULONG mask = 0;

  EXPECT_EQ(monitor.Send(IOCTL_WYX_SET_MONITORING_MASK, ComponentValueRequest{component, 0x5}), STATUS_SUCCESS);
  ASSERT_EQ(KormetGetCategoryMask(module.handle, &mask), 0u);
  EXPECT_EQ(mask, 0x5u);
  EXPECT_TRUE(bCheckLogCondition(module.handle, 0x4, 10)) << "the mask gave category 0x4 level 10";

  // Clears bit 0x1, which takes the mask from 0x5 to 0x4. The level request that follows switches
  // 0x2 on as well, hence the 0x6 expected below.
  EXPECT_EQ(monitor.Send(IOCTL_WYX_SET_MONITORING_CATEGORY, CategorySwitchRequest{component, 0x1, 0}),
            STATUS_SUCCESS);
  EXPECT_EQ(monitor.Send(IOCTL_WYX_SET_CATEGORY_LEVEL, CategoryLevelRequest{component, 0x2, 3}), STATUS_SUCCESS);
  KormetGetCategoryMask(module.handle, &mask);
  EXPECT_EQ(mask, 0x6u);
  // The level is an inclusive limit: 3 passes and 4 does not.
  EXPECT_TRUE(bCheckLogCondition(module.handle, 0x2, 3));
  EXPECT_FALSE(bCheckLogCondition(module.handle, 0x2, 4));

  // The reply is a 4-byte count and then three rows of 79 bytes, 241 bytes in all.
  MonitorProgram::Reply categories =
      monitor.Control(IOCTL_WYX_GET_MONITORING_CATEGORY_ARRAY, &component, sizeof component, 4 + 3 * 79);
  ASSERT_EQ(categories.status, STATUS_SUCCESS);
  ASSERT_EQ(categories.information, 4u + 3 * 79);
  MonitoringCategoryEntry second;
  // The second row starts at 4 + 79 = 83. It is copied out because that offset is not aligned for
  // its fields.
  std::memcpy(&second, categories.output.data() + 4 + 79, sizeof second);
  EXPECT_EQ(second.bit, 0x2u);
  EXPECT_EQ(second.switchedOn, 1u);
  EXPECT_EQ(second.level, 3u);
  EXPECT_STREQ(second.shortName, "call");
  EXPECT_STREQ(second.longName, "call control");

  // A global level of 0 switches the categories off, so the component's mask falls back to 0.
  EXPECT_EQ(monitor.Send(IOCTL_WYX_SET_A_GLOBAL_LEVEL, ULONG{0}), STATUS_SUCCESS);
  KormetGetCategoryMask(module.handle, &mask);
  EXPECT_EQ(mask, 0u);

  actionCalls.clear();
  // Id 8 selects the second row of kActions, whose value 80 the callback must receive along with
  // the three arguments.
  EXPECT_EQ(monitor.Send(IOCTL_WYX_CALL_ACTION_FUNCTION, ActionCallRequest{component, 8, {1, 2, 3}}),
            STATUS_SUCCESS);
  ASSERT_EQ(actionCalls.size(), 1u);
  EXPECT_EQ(actionCalls[0].id, 8u);
  EXPECT_EQ(actionCalls[0].value, 80u) << "the value of the action's row";
  // Gives each argument its own decimal place, 1 + 20 + 300, so that swapped arguments would
  // change the sum.
  EXPECT_EQ(actionCalls[0].a + actionCalls[0].b * 10 + actionCalls[0].c * 100, 321u);
}

TEST_F(WyxDriverTest, RequestsNamingAnUnregisteredComponentOrWithShortInputAreRefused) {
  TestModule module;
  MonitorProgram monitor;
  EXPECT_EQ(monitor.Send(IOCTL_WYX_SET_MONITORING_MASK, ComponentValueRequest{0x1234, 0x5}),
            STATUS_INVALID_PARAMETER);
  // Two bytes are too few for the request record, so it is refused although they come from a real
  // handle.
  EXPECT_EQ(monitor.Control(IOCTL_WYX_SET_MONITORING_MASK, &module.handle, 2, 0).status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(monitor.Send(0x88882080), STATUS_INVALID_PARAMETER);
  // Starts at 1 so that the 0 below shows two things: the call wrote the mask, and none of the
  // refused requests changed it.
  ULONG mask = 1;
  KormetGetCategoryMask(module.handle, &mask);
  EXPECT_EQ(mask, 0u);
}

TEST_F(WyxDriverTest, ListsClientsAndAnswersTheCountAloneToASmallOutput) {
  TestModule module;
  MonitorProgram monitor;
  // Room for the count and exactly one row, since one component is registered.
  MonitorProgram::Reply full = monitor.Control(IOCTL_WYX_GET_LIST_OF_ALL_CLIENT_DRIVERS, nullptr, 0, 4 + sizeof(ClientDriverEntry));
  ASSERT_EQ(full.status, STATUS_SUCCESS);
  ASSERT_EQ(full.information, 4 + sizeof(ClientDriverEntry));
  ClientDriverEntry entry;
  std::memcpy(&entry, full.output.data() + 4, sizeof entry);
  EXPECT_STREQ(entry.shortName, "tmod");
  EXPECT_STREQ(entry.longName, "test module");
  const ULONG_PTR listed = entry.component;  // a packed field, read by value
  EXPECT_EQ(listed, reinterpret_cast<ULONG_PTR>(module.handle));

  // With room for the count alone this request succeeds and reports 4 bytes. The category request
  // further down fails in the same situation.
  MonitorProgram::Reply small = monitor.Control(IOCTL_WYX_GET_LIST_OF_ALL_CLIENT_DRIVERS, nullptr, 0, 4);
  EXPECT_EQ(small.status, STATUS_SUCCESS);
  EXPECT_EQ(small.information, 4u);
  // The low byte of the little-endian count.
  EXPECT_EQ(small.output[0], 1u);

  // An error status copies nothing back to the caller, so the count written
  // with STATUS_BUFFER_TOO_SMALL does not arrive.
  const auto component = reinterpret_cast<ULONG_PTR>(module.handle);
  MonitorProgram::Reply categories =
      monitor.Control(IOCTL_WYX_GET_MONITORING_CATEGORY_ARRAY, &component, sizeof component, 4);
  EXPECT_EQ(categories.status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(categories.information, 0u);
}

TEST_F(WyxDriverTest, CheckMonitorVersionAcceptsOnlyThree) {
  MonitorProgram monitor;
  EXPECT_EQ(monitor.Send(IOCTL_WYX_CHECK_MONITOR_VERSION, ULONG{3}), STATUS_SUCCESS);
  // The four bytes are the little-endian number 2. Output room is offered as well, to show that a
  // refused version returns no data.
  MonitorProgram::Reply two = monitor.Control(IOCTL_WYX_CHECK_MONITOR_VERSION, "\2\0\0\0", 4, 4);
  EXPECT_EQ(two.status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(two.information, 0u) << "no data with the failure";
}

TEST_F(WyxDriverTest, HalvesSwapWithoutLosingOrDuplicatingALine) {
  TestModule module;
  MonitorProgram monitor;
  constexpr ULONG kSmall = 1024;  // halves of 512 bytes
  ASSERT_EQ(monitor.Attach(kSmall), STATUS_SUCCESS);
  std::vector<std::string> read;
  // Writing starts in half 1. After each swap the half just closed is read while the next lines go
  // to the other one.
  ULONG half = 1;
  int printed = 0;
  for (int round = 0; round < 6; ++round) {
    // Four lines of at most 8 bytes with their NUL fill 32 bytes, far below the 512 of a half, so
    // no overrun disturbs the count.
    for (int i = 0; i < 4; ++i) KormetQuickPrintf(module.handle, 0, "line %d", printed++);
    // Expected in each round, so the event has to be signalled again after every swap.
    EXPECT_TRUE(monitor.EventSignalled()) << "round " << round;
    EXPECT_EQ(monitor.Send(IOCTL_WYX_SWAP_MONITOR_BUFFER), STATUS_SUCCESS);
    for (const std::string& line : monitor.Lines(half, kSmall)) read.push_back(line);
    half = half == 1 ? 2 : 1;
  }
  ASSERT_EQ(read.size(), 24u);
  // Consecutive numbers across the six rounds show that no line was lost, repeated or moved at a
  // swap.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(read[i], "line " + std::to_string(i));
}

TEST_F(WyxDriverTest, AFullHalfIsClosedByTheOverrunMarkerUntilTheSwap) {
  TestModule module;
  MonitorProgram monitor;
  ASSERT_EQ(monitor.Attach(kMonitorSize), STATUS_SUCCESS);
  const std::string text(99, 'x');  // 100 bytes with its NUL
  // 90 lines of 100 bytes are 9000 bytes, more than the 8192 of a half, so the last of them find
  // it closed.
  for (int i = 0; i < 90; ++i) KormetQuickPrintf(module.handle, 0, "%s", text.c_str());
  std::vector<std::string> lines = monitor.Lines(1, kMonitorSize);
  // 8112 / 100: the write offset passes half size - 80 after line 82.
  ASSERT_EQ(lines.size(), 82u);
  EXPECT_EQ(lines.back(), " \r\n!! buffer overrun !!\a");
  EXPECT_EQ(monitor.Send(IOCTL_WYX_SWAP_MONITOR_BUFFER), STATUS_SUCCESS);
  KormetQuickPrintf(module.handle, 0, "after the swap");
  // The second half holds the new line alone: lines refused during the overrun are not made up for
  // later.
  EXPECT_EQ(monitor.Lines(2, kMonitorSize), (std::vector<std::string>{"after the swap"}));
}

TEST_F(WyxDriverTest, ClosingTheDeviceDetachesTheMonitor) {
  TestModule module;
  {
    // The inner block ends the monitor's life, and with it the open device, before the line is
    // printed.
    MonitorProgram monitor;
    ASSERT_EQ(monitor.Attach(kMonitorSize), STATUS_SUCCESS);
  }
  // The component is still registered, so the call succeeds, but it must no longer write to the
  // detached buffer.
  EXPECT_EQ(KormetPrintf(module.handle, 0, "nobody attached"), 0u);
}

TEST_F(WyxDriverTest, KernelClientGetsTheVersionAndTheFunctionTable) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, kWyxDeviceName);
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  ASSERT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device), STATUS_SUCCESS);
  // Sends a request as another driver would, with one record serving as both input and output. The
  // status block is returned directly after the call, so this relies on the request being
  // completed by then.
  auto ask = [&](ULONG code, void* record, ULONG length) {
    IO_STATUS_BLOCK iosb{};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = IoBuildDeviceIoControlRequest(code, device, record, length, record, length, TRUE, &done, &iosb);
    // The builder does not fill in the file object, so it is set on the stack location the driver
    // will see before the call.
    IoGetNextIrpStackLocation(irp)->FileObject = file;
    IoCallDriver(device, irp);
    return iosb;
  };
  LogVersionRecord version{};
  // The record states its own size, which has to be set before the request is sent.
  version.size = sizeof version;
  IO_STATUS_BLOCK iosb = ask(IOCTL_WYX_GET_LOG_VERSION_RECORD, &version, sizeof version);
  EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
  EXPECT_EQ(version.major, 2u);
  EXPECT_EQ(version.build, 36u);

  LogFunctionTable table{};
  table.size = sizeof table;
  iosb = ask(IOCTL_WYX_GET_LOG_FUNCTION_TABLE, &table, sizeof table);
  EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
  EXPECT_EQ(iosb.Information, sizeof table);
  // The table must hold the addresses of the exports themselves; entries from different places in
  // it would reveal a shifted layout.
  EXPECT_EQ(table.KormetVPrintf, &KormetVPrintf);
  EXPECT_EQ(table.LogInit, &LogInit);
  EXPECT_EQ(table.KormetVQuickPrintf, &KormetVQuickPrintf);
  EXPECT_EQ(table.closingZero, 0u);

  LogFunctionTable shortTable{};
  shortTable.size = sizeof shortTable;
  // The record claims its full size but the buffer is 4 bytes short, so the request has to fail
  // and report no bytes.
  iosb = ask(IOCTL_WYX_GET_LOG_FUNCTION_TABLE, &shortTable, sizeof shortTable - 4);
  EXPECT_EQ(iosb.Status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(iosb.Information, 0u);
  // Releases the reference taken by IoGetDeviceObjectPointer, after the last request that uses the
  // file object.
  ObDereferenceObject(file);
}

// Every export answers as not loaded, and prints nothing.
void ExpectNotLoaded() {
  LogComponentHandle handle = nullptr;
  ULONG mask = 0;
  UCHAR frame[4] = {0xFF, 0x03, 0xC0, 0x21};
  // A handle that is not null but points to no component. It works because the exports must give
  // up before they look at it; a null handle could not show that.
  const auto fake = reinterpret_cast<LogComponentHandle>(frame);
  EXPECT_EQ(KormetRegister("long", "short", 0, nullptr, 0, nullptr, nullptr, &handle), 9u);
  EXPECT_EQ(KormetDeRegister(fake), 9u);
  EXPECT_EQ(KormetSetCategoryMask(fake, 1), 9u);
  EXPECT_EQ(KormetGetCategoryMask(fake, &mask), 9u);
  EXPECT_EQ(KormetSetDebugOutput(fake, 1), 9u);
  EXPECT_EQ(KormetPrintf(fake, 0, "x"), 9u);
  EXPECT_EQ(KormetQuickPrintf(fake, 0, "x"), 9u);
  EXPECT_EQ(KormetHexDump(fake, 0, frame, 4, "x"), 9u);
  EXPECT_EQ(KormetPPPDecode(fake, 0, frame, 4, 0, 1), 9u);
  // LogInit and LogRegisterActions report the unloaded driver as 14, the Kormet functions as 9.
  EXPECT_EQ(LogInit("s", "l", &handle, 0, nullptr), 14u);
  EXPECT_EQ(LogRegisterActions(fake, 0, nullptr, RecordAction), 14);
  EXPECT_FALSE(bCheckLogCondition(fake, 0, 0));
  // These return nothing, so the check is that they come back and that the debugger output below
  // is still empty.
  LogPrint(fake, 0, 0, "x");
  LogError(fake, "x");
  LogFatal(fake, "x");
  LogFctStart(fake, "x");
  LogData(fake, 0, 0, 4, frame, "x");
  LogRelease(fake);
  LogSetLevel(fake, 3);
  LogSetComponentBitMask(fake, 3);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(ntctl::DebuggerOutput(), "");
}

// Uses plain TEST, without the fixture, so that no driver is started.
TEST(WyxNotLoadedTest, EveryExportAnswersNotLoadedBeforeTheDriverStarts) {
  ntctl::ClearDebuggerCapture();
  ExpectNotLoaded();
}

TEST_F(WyxDriverTest, EveryExportAnswersNotLoadedAfterUnload) {
  TestModule module;
  // Debugger output is switched on so that a line printed after the unload would show up in the
  // capture.
  KormetSetDebugOutput(module.handle, 1);
  Unload();
  // Must follow the unload, so that whatever was captured up to then does not count against the
  // exports.
  ntctl::ClearDebuggerCapture();
  ExpectNotLoaded();
}

}  // namespace
