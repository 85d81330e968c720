/*
 * Runs small programs with windows and message loops of their own and checks what passes between
 * them: an answer to a sent message, quit codes, timer ticks and the end of a session. The window
 * procedures report through atomics, which the tests read after the program has ended or the
 * automation has settled. Time moves only when a test advances the clock, so tick counts are
 * exact.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "ui/dialogs.h"
#include "ui/session.h"
#include "ui_test_program.h"

namespace ui {
namespace {

using testing::UiProgram;
using testing::UiTest;

constexpr UINT kDouble = WM_USER + 1;

// Set by the receiving program and read by the sender and the test, hence atomic.
std::atomic<HWND> receiverWindow{nullptr};
std::atomic<int> timerTicks{0};

LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kDouble: return static_cast<LRESULT>(wParam * 2);
    case WM_TIMER: ++timerTicks; return 0;
    // The 7 comes out as wParam of WM_QUIT and then as the program's exit code.
    case WM_DESTROY: PostQuitMessage(7); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void RegisterReceiver() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ReceiverProc;
  windowClass.lpszClassName = "Receiver";
  RegisterClassA(&windowClass);
}

// A program's main: a window of the receiving class and the usual loop.
int ReceiverMain() {
  RegisterReceiver();
  receiverWindow = CreateWindowExA(0, "Receiver", "receiver", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  // GetMessageA has filled msg with WM_QUIT at this point, so wParam is the quit code.
  return static_cast<int>(msg.wParam);
}

class MessageQueueTest : public UiTest {};

TEST_F(MessageQueueTest, SendMessageToAnotherProgramReturnsTheReceiversResult) {
  UiProgram receiver("receiver", ReceiverMain);
  LRESULT answer = 0;
  UiProgram sender("sender", [&] {
    answer = SendMessageA(receiverWindow, kDouble, 21, 0);
    return 0;
  });
  EXPECT_TRUE(sender.Ended());
  // 21 doubled by ReceiverProc; the value has travelled back from the receiver's thread.
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(automation::FindWindow({"receiver", "Receiver", "receiver", nullptr}), receiverWindow.load());

  // A quit posted to the thread ends its loop with the posted code.
  PostThreadMessageA(receiver.ThreadId(), WM_QUIT, 3, 0);
  automation::Settle();
  EXPECT_TRUE(receiver.Ended());
  EXPECT_EQ(receiver.ExitCode(), 3);
  // The posted quit ended the loop without any DestroyWindow call in ReceiverMain, so the window
  // has to go with its program.
  EXPECT_FALSE(IsWindow(receiverWindow));
}

TEST_F(MessageQueueTest, FiftyMillisecondTimerFiresTwentyTimesPerSecond) {
  UiProgram program("ticker", [] {
    RegisterReceiver();
    HWND hwnd = CreateWindowExA(0, "Receiver", "ticker", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    SetTimer(hwnd, 1, 50, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    return static_cast<int>(msg.wParam);
  });
  timerTicks = 0;
  ntctl::AdvanceClock(ntctl::kClockSecond);
  // One second is 1000 ms, and 1000 / 50 gives 20 ticks.
  EXPECT_EQ(timerTicks.load(), 20);
  const HWND ticker = automation::FindWindow({"ticker", "", "", nullptr});
  ASSERT_NE(ticker, nullptr);
  // WM_CLOSE goes through DefWindowProcA to WM_DESTROY, which posts the quit code 7 checked at the
  // end.
  PostMessageA(ticker, WM_CLOSE, 0, 0);
  automation::Settle();
  // A destroyed window's timer is gone with it.
  ntctl::AdvanceClock(ntctl::kClockSecond);
  EXPECT_EQ(timerTicks.load(), 20);
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(program.ExitCode(), 7);
}

std::atomic<int> endSessionCalls{0};

LRESULT CALLBACK RefusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) return FALSE;
  // Counts the message whatever its wParam, so being told that the session goes on counts too.
  if (message == WM_ENDSESSION) ++endSessionCalls;
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK AgreeingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ENDSESSION) {
    ++endSessionCalls;
    // A nonzero wParam says the session really ends for this window; only then does the program
    // leave.
    if (wParam != FALSE) DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

int WindowMain(const char* className, WNDPROC proc) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = proc;
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);
  CreateWindowExA(0, className, className, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                  nullptr, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  return 0;
}

TEST_F(MessageQueueTest, ShutdownAsksEveryTopLevelWindowAndAProgramThatAgreesEnds) {
  UiProgram agreeing("agreeing", [] { return WindowMain("Agreeing", AgreeingProc); });
  UiProgram refusing("refusing", [] { return WindowMain("Refusing", RefusingProc); });
  endSessionCalls = 0;
  // False because one window refused, although the other agreed.
  EXPECT_FALSE(EndSession(SessionEnd::Shutdown));
  automation::Settle();
  // Both windows receive WM_ENDSESSION, the refusing one included, which makes two calls.
  EXPECT_EQ(endSessionCalls.load(), 2);
  EXPECT_TRUE(agreeing.Ended());
  EXPECT_FALSE(refusing.Ended());
  // The refusing program is still in its loop; closing its window posts the quit that lets it
  // finish.
  automation::Close(automation::FindWindow({"Refusing", "", "", nullptr}));
}

}  // namespace
}  // namespace ui
