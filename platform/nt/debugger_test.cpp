/*
 * Checks that printed text is captured in order, is echoed to stderr only on request, and that
 * breakpoints either count or stop the process. The sink is shared by the whole process, so the
 * fixture clears it before and after each test and turns both flags off again.
 */
#include <gtest/gtest.h>

#include "nt/dbg.h"
#include "ntctl/debugger.h"

namespace {

class DebuggerTest : public testing::Test {
 protected:
  void SetUp() override { ntctl::ClearDebuggerCapture(); }
  void TearDown() override {
    ntctl::SetDebuggerEcho(false);
    ntctl::SetDebuggerAttached(false);
    ntctl::ClearDebuggerCapture();
  }
};

TEST_F(DebuggerTest, DbgPrintTextIsCapturedInOrderAndNotPrinted) {
  testing::internal::CaptureStderr();
  DbgPrint("IoCreateDevice(%s) failed\n", "ZEZE_B1");
  DbgPrint("Hexdump: len too long!");
  // An empty string has length zero, so the expected capture below ends with the previous message.
  DbgPrint("%s", "");
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ntctl::DebuggerOutput(), "IoCreateDevice(ZEZE_B1) failed\nHexdump: len too long!");
  EXPECT_EQ(printed, "");
}

TEST_F(DebuggerTest, EchoPrintsTheTextAsWell) {
  ntctl::SetDebuggerEcho(true);
  testing::internal::CaptureStderr();
  DbgPrint("version %d.%02d\r\n", 2, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "version 2.05\r\n");
  EXPECT_EQ(ntctl::DebuggerOutput(), "version 2.05\r\n");
}

TEST_F(DebuggerTest, ClearingEmptiesTheCapture) {
  DbgPrint("x");
  ntctl::ClearDebuggerCapture();
  EXPECT_EQ(ntctl::DebuggerOutput(), "");
  EXPECT_EQ(ntctl::BreakpointCount(), 0u);
}

TEST_F(DebuggerTest, BreakpointsWithADebuggerAttachedAreCountedAndReturn) {
  ntctl::SetDebuggerAttached(true);
  DbgBreakPoint();
  DbgBreakPoint();
  EXPECT_EQ(ntctl::BreakpointCount(), 2u);
}

using DebuggerDeathTest = DebuggerTest;

TEST_F(DebuggerDeathTest, ABreakpointWithoutADebuggerStops) {
  // The breakpoint runs in a child process, so the parent survives the failed assertion and its
  // count stays untouched.
  EXPECT_DEATH(DbgBreakPoint(), "DbgBreakPoint with no kernel debugger attached");
}

}  // namespace
