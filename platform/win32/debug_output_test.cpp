/*
 * Checks that debug text reaches the debugger capture in order, with null ignored and a percent
 * sign kept literal.
 */
#include <gtest/gtest.h>

#include "ntctl/debugger.h"
#include "windows.h"

namespace {

TEST(DebugOutputTest, ProgramTextReachesTheDebuggerSink) {
  ntctl::ClearDebuggerCapture();
  OutputDebugStringA("CBrel::SetLevel()\r\n");
  OutputDebugStringA(nullptr);
  OutputDebugStringA("100% sure\r\n");
  EXPECT_EQ(ntctl::DebuggerOutput(), "CBrel::SetLevel()\r\n100% sure\r\n");
  ntctl::ClearDebuggerCapture();
}

}  // namespace
