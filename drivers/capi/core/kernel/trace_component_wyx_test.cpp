// The trace module on the real debug-log driver: loaded and started with a
// monitor program attached, and linked but never started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "forward_seams.h"
#include "kernel_test_support.h"
#include "kormet_imports.h"
#include "ntctl/debugger.h"
#include "ntctl/pool.h"
#include "testsupport/virtual_clock.h"
#include "trace_component.h"
#include "trace_error.h"
#include "trace_printf.h"
#include "wyx_test_support.h"

namespace {

using wyxtest::MonitorProgram;

constexpr ULONG kMonitorSize = 16 * 1024;
constexpr ULONG kClientEntries = 4;

// What the loader stores in the driver's slots.
void BindImports() { kormetImports = {KormetRegister, KormetDeRegister, KormetPrintf, KormetHexDump}; }

// The registered clients, as a monitor lists them.
std::vector<ClientDriverEntry> Clients(MonitorProgram& monitor) {
  // The reply is a 4-byte count followed by the entries, so the buffer is sized for the count and
  // kClientEntries entries.
  const MonitorProgram::Reply reply = monitor.Control(IOCTL_WYX_GET_LIST_OF_ALL_CLIENT_DRIVERS, nullptr, 0,
                                                      4 + kClientEntries * sizeof(ClientDriverEntry));
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  ULONG count = 0;
  std::memcpy(&count, reply.output.data(), sizeof count);
  // Cut to the entries the buffer was sized for, so that a larger count cannot make the copy read
  // past them.
  count = std::min(count, kClientEntries);
  std::vector<ClientDriverEntry> clients(count);
  if (count != 0) std::memcpy(clients.data(), reply.output.data() + 4, count * sizeof(ClientDriverEntry));
  return clients;
}

class TraceOnWyxTest : public wyxtest::WyxDriverTest {
 protected:
  // Each test begins with the imports bound and the seams installed but the module not registered;
  // the test registers it itself.
  void SetUp() override {
    WyxDriverTest::SetUp();
    forwardSeams = {};
    BindImports();
    InstallTraceSeams();
  }
  void TearDown() override {
    // Deregistering calls through kormetImports into the driver, so it must come before the slots
    // are emptied and the base class is torn down. It does nothing when the test has already
    // deregistered.
    TraceDeregister();
    kormetImports = {};
    forwardSeams = {};
    WyxDriverTest::TearDown();
  }
  // The one client "pas" as the monitor sees it.
  ULONG_PTR TraceClient(MonitorProgram& monitor) {
    const std::vector<ClientDriverEntry> clients = Clients(monitor);
    EXPECT_EQ(clients.size(), 1u) << "the trace module registers once";
    // A failed EXPECT_EQ does not leave the function, so an empty list has to be caught before
    // clients[0] is read.
    if (clients.empty()) return 0;
    EXPECT_STREQ(clients[0].shortName, "pas");
    EXPECT_STREQ(clients[0].longName, "uvcore");
    return clients[0].component;
  }
};

TEST_F(TraceOnWyxTest, RegistersOnceAndListLinesReachTheMonitorWithTheExactPrefix) {
  ASSERT_EQ(forwardSeams.traceRegister(), KORMET_OK);
  // TraceRegister stores a handle only on KORMET_OK, so the refusal leaves the first handle in use
  // and the lines below still travel under it.
  EXPECT_EQ(forwardSeams.traceRegister(), KORMET_ALREADY_REGISTERED) << "a second registration is refused";
  MonitorProgram monitor;
  ASSERT_EQ(monitor.Attach(kMonitorSize), STATUS_SUCCESS);
  const ULONG_PTR component = TraceClient(monitor);

  const ULONG_PTR beforeSwitchOn[] = {1, 0x100, TRACE_TAG_TEXT, Word("not yet"), TRACE_TAG_END};
  TracePrintf(beforeSwitchOn);
  EXPECT_TRUE(monitor.Lines(1, kMonitorSize).empty()) << "a new module starts with class mask 0";

  // Only bit 0x100 is switched on: withDump and withNumber get through, while otherClass under
  // 0x200 must leave no line.
  ASSERT_EQ(monitor.Send(IOCTL_WYX_SET_MONITORING_MASK, ComponentValueRequest{component, 0x100}), STATUS_SUCCESS);
  const UCHAR data[] = {'1', '2', '3', '4', '5'};
  const ULONG_PTR withDump[] = {1, 0x100, TRACE_TAG_TEXT, Word("NCPI="), TRACE_TAG_HEX, Word(data), 5, TRACE_TAG_END};
  const ULONG_PTR withNumber[] = {1,  0x100, TRACE_TAG_TEXT, Word("Channel limit exceed"), TRACE_TAG_NUMBER_W,
                                  10, TRACE_TAG_END};
  const ULONG_PTR otherClass[] = {1, 0x200, TRACE_TAG_TEXT, Word("switched off"), TRACE_TAG_END};
  TracePrintf(withDump);
  TracePrintf(withNumber);
  TracePrintf(otherClass);

  // A dump row has 16 columns. The 11 missing bytes leave 11 blanks in the text column and 11 * 3
  // = 33 in the hex column, and 3 more blanks separate the two.
  const std::string ascii = "12345" + std::string(11, ' ');
  // The hex item splits withDump into three calls: the text so far, the dump with its title line
  // and one row, and the rest of the line. Nothing follows the dump in that list, so the rest is a
  // bare prefix. The list with the number then comes as one line.
  EXPECT_EQ(monitor.Lines(1, kMonitorSize),
            (std::vector<std::string>{
                "\r\npas 00:00:00,000 NCPI= ",
                "\r\npas 00:00:00,000 hex",
                "\r\n0000: 31 32 33 34 35" + std::string(33 + 3, ' ') + ascii + "\r\n",
                "\r\npas 00:00:00,000 ",
                "\r\npas 00:00:00,000 Channel limit exceed 10 (0xA) ",
            }));
  EXPECT_EQ(ntctl::DebuggerOutput(), "") << "the module's debugger output stays off";
}

TEST_F(TraceOnWyxTest, KernelErrorLinesAppearUnderTheErrorClass) {
  ASSERT_EQ(forwardSeams.traceRegister(), KORMET_OK);
  MonitorProgram monitor;
  ASSERT_EQ(monitor.Attach(kMonitorSize), STATUS_SUCCESS);
  const ULONG_PTR component = TraceClient(monitor);
  ASSERT_EQ(monitor.Send(IOCTL_WYX_SET_MONITORING_CATEGORY, CategorySwitchRequest{component, TRACE_CLASS_ERR, 1}),
            STATUS_SUCCESS);
  // The percent sign must arrive unchanged, because the text is handed over as an argument of
  // "%s". Unlike a text item of TracePrintf, it gets no blank at its end.
  TraceError("timer refused: 100% of 16 slots");
  EXPECT_EQ(monitor.Lines(1, kMonitorSize),
            std::vector<std::string>{"\r\npas 00:00:00,000 timer refused: 100% of 16 slots"});
}

TEST_F(TraceOnWyxTest, ClassTableReachesTheDebugLogDriverWithItsSharedBits) {
  ASSERT_EQ(forwardSeams.traceRegister(), KORMET_OK);
  MonitorProgram monitor;
  // The client list and the class table are read here without attaching the monitor first.
  const ULONG_PTR component = TraceClient(monitor);
  constexpr ULONG kRows = 21;
  const MonitorProgram::Reply reply = monitor.Control(IOCTL_WYX_GET_MONITORING_CATEGORY_ARRAY, &component,
                                                      sizeof component, 4 + kRows * sizeof(MonitoringCategoryEntry));
  ASSERT_EQ(reply.status, STATUS_SUCCESS);
  ASSERT_EQ(reply.information, 4 + kRows * sizeof(MonitoringCategoryEntry)) << "21 classes";
  // Row i starts 4 bytes into the reply plus i entries. It is copied out, so the byte buffer needs
  // no particular alignment for the entry type.
  auto row = [&](ULONG i) {
    MonitoringCategoryEntry entry;
    std::memcpy(&entry, reply.output.data() + 4 + i * sizeof entry, sizeof entry);
    return entry;
  };
  EXPECT_STREQ(row(0).shortName, "FDX");
  // Rows keep the order of the registered table: CAPI is row 14 and C_hex row 15, their partners
  // WRAP and WRAP2 are rows 18 and 19.
  EXPECT_EQ(row(14).bit, 0x01000000u);
  EXPECT_STREQ(row(18).shortName, "WRAP");
  EXPECT_EQ(row(18).bit, row(14).bit) << "WRAP shares its bit with CAPI";
  EXPECT_EQ(row(19).bit, row(15).bit) << "WRAP2 shares its bit with C_hex";
  EXPECT_STREQ(row(19).longName, "Rax\xA0" "environment <--> SWM data flow events");
  EXPECT_STREQ(row(20).shortName, "ERR");
  EXPECT_EQ(row(20).bit, TRACE_CLASS_ERR);
}

TEST_F(TraceOnWyxTest, DeregisterTakesTheModuleOffTheClientList) {
  ASSERT_EQ(forwardSeams.traceRegister(), KORMET_OK);
  forwardSeams.traceDeregister();
  MonitorProgram monitor;
  EXPECT_TRUE(Clients(monitor).empty());
  // This registration stays in place when the test ends; TearDown removes it.
  EXPECT_EQ(TraceRegister(), KORMET_OK) << "the name is free again";
}

// The debug-log driver's image is there, its entry never ran.
class TraceWithoutWyxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseVirtualClock();
    // Empties the capture so that the check for no debugger output sees this test's output alone.
    ntctl::ClearDebuggerCapture();
    forwardSeams = {};
    // The slots hold the real functions, so KORMET_NOT_LOADED has to come from the debug-log
    // driver itself and not from the empty-slot check in TraceRegister.
    BindImports();
    InstallTraceSeams();
  }
  void TearDown() override {
    // No TraceDeregister is needed before this: the refused registration never stored a handle.
    kormetImports = {};
    forwardSeams = {};
    testsupport::UseRealClock();
  }
};

TEST_F(TraceWithoutWyxTest, RegistrationAnswersNotLoadedAndTracingPrintsNothingWithoutError) {
  EXPECT_EQ(KormetRegister("probe", "probe", 0, nullptr, 0, nullptr, nullptr, nullptr), KORMET_NOT_LOADED)
      << "the debug-log driver must not be running for this test";
  EXPECT_EQ(forwardSeams.traceRegister(), KORMET_NOT_LOADED);
  const UCHAR data[] = {1, 2, 3};
  const ULONG_PTR list[] = {1, 0, TRACE_TAG_TEXT, Word("text"), TRACE_TAG_HEX, Word(data), 3, TRACE_TAG_END};
  // With no handle stored, each of these calls returns before it reaches an import, and the
  // deregistration at the end finds nothing to unlink.
  TracePrintf(list);
  TraceWrite(0, "line");
  TraceHexDump(0, data, sizeof data);
  TraceError("error");
  forwardSeams.traceDeregister();
  EXPECT_EQ(ntctl::DebuggerOutput(), "");
  // The refused registrations must not leave pool memory allocated under the driver's tag either.
  EXPECT_EQ(ntctl::PoolBytesOutstanding(MakePoolTag("wyx ")), 0u);
}

}  // namespace
