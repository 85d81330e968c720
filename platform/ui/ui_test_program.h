// A program of a test's own that shows windows: its body runs on a program
// thread of a process of its own, as a program's main would, while the test
// drives its windows through the automation.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "nt/ke.h"
#include "nt/ob.h"
#include "ntctl/clock.h"
#include "ntctl/process.h"
#include "testsupport/virtual_clock.h"
#include "ui/answerer.h"
#include "ui/automation.h"
#include "ui/session.h"
#include "win32/threads.h"

namespace ui::testing {

class UiProgram {
 public:
  UiProgram(const char* name, std::function<int()> body) : process_(ntctl::CreateProcess(name)) {
    thread_ = ntctl::StartProgramThread(process_, [this, body = std::move(body)] {
      threadId_ = GetCurrentThreadId();
      exitCode_ = body();
      DestroyThreadWindows(threadId_);
    });
    automation::Settle();
  }
  ~UiProgram() {
    automation::Settle();
    EXPECT_TRUE(Ended()) << "the program still runs at the end of the test";
    ObDereferenceObject(thread_);
    ntctl::EndProcess(process_);
  }
  UiProgram(const UiProgram&) = delete;
  UiProgram& operator=(const UiProgram&) = delete;

  bool Ended() const {
    LARGE_INTEGER now{};
    return KeWaitForSingleObject(thread_, Executive, KernelMode, FALSE, &now) == STATUS_SUCCESS;
  }
  int ExitCode() const { return exitCode_; }
  DWORD ThreadId() const { return threadId_; }

 private:
  PEPROCESS process_;
  PETHREAD thread_ = nullptr;
  DWORD threadId_ = 0;
  int exitCode_ = -1;
};

// A test on the virtual clock with the answerer's records cleared.
class UiTest : public testsupport::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    ClearRecords();
  }
};

}  // namespace ui::testing
