// A line pulled mid-call: with a hold time configured, the other side of
// an active call is cleared with cause 27 once the hold time has passed
// without the line coming back, and a call being set up at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_fixture.h"
#include "network_capture.h"
#include "testsupport/capture_check.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

// Long beside the 1 ms steps of Settle, so that a clearing at once and one after the hold time are
// easy to tell apart.
constexpr SimTime HOLD = 3 * kSecond;

enum class Loss : std::uint8_t { Layer1, SignallingLink };

struct LossCase {
  const char* name;
  Loss loss;
  bool answered;    // the call is active, else the callee is only alerting
  // Counted from the moment of the loss; 0 means the call goes at once, without waiting for the
  // hold time.
  SimTime clearedAfter;
};

const LossCase LOSS_CASES[] = {
    {"layer 1 lost in an active call", Loss::Layer1, true, HOLD},
    {"link released in an active call", Loss::SignallingLink, true, HOLD},
    {"layer 1 lost while alerting", Loss::Layer1, false, 0},
    {"link released while alerting", Loss::SignallingLink, false, 0},
};

// Caller A (111) and called line B (222), whose calls are cleared quickly when it goes away.
class LineWithHold : public ::testing::Test {
 protected:
  // Only B gets a hold time here; the caller keeps what LineA() gives. Each terminal needs its TEI
  // before it can establish its link, so the scheduler runs on after each step to let the answers
  // through.
  LineWithHold() {
    exchange.AddObserver(&capture);
    LineConfig calledConfig = LineA();
    calledConfig.name = "B";
    calledConfig.numbers = {"222"};
    calledConfig.timers.lineLossHold = HOLD;
    called = &exchange.AddLine(calledConfig);
    busB = std::make_unique<TestBus>(scheduler, *called);
    b = &busB->AddTerminal();
    caller.Layer1Activated();
    called->Layer1Activated();
    for (TestTerminal* t : {&a, b}) {
      t->RequestTei();
      Settle();
      t->Establish();
      Settle();
    }
  }
  void Settle() { scheduler.AdvanceBy(1 * kMillisecond); }

  // Declaration order matters: the capture needs the file's path, and the exchange, the caller's
  // line and its bus each build on the member before them.
  ManualScheduler scheduler;
  testsupport::CaptureFile file;
  NetworkCapture capture{file.Path()};
  Exchange exchange{scheduler};
  LinePort& caller = exchange.AddLine(LineA());
  TestBus busA{scheduler, caller};
  TestTerminal& a = busA.AddTerminal();
  LinePort* called = nullptr;
  std::unique_ptr<TestBus> busB;
  TestTerminal* b = nullptr;
};

class LineLoss : public LineWithHold, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LineLoss, ClearsTheOtherSideWithCause27WithinTheHoldTime) {
  const LossCase& c = GetParam();
  a.SendQ931(UserSetup(1, "222"));
  Settle();
  const Heard* setup = b->Last(MT_SETUP);
  ASSERT_NE(setup, nullptr);
  b->SendQ931(UserMessage(c.answered ? MT_CONNECT : MT_ALERTING, setup->message.crValue, true));
  Settle();
  // Forgets what the caller heard during call setup, so a DISCONNECT found later can only come
  // from the loss.
  a.heard.clear();
  if (c.loss == Loss::Layer1) {
    called->Layer1Deactivated();
  } else {
    b->Release();
  }
  // With a hold of 3 s, the caller must have heard nothing at 2999 ms, and the 2 ms that follow
  // take the clock to 3001 ms, just past the limit. With 0 this part is skipped and the clearing
  // has to show within those 2 ms.
  if (c.clearedAfter > 1 * kMillisecond) {
    scheduler.AdvanceBy(c.clearedAfter - 1 * kMillisecond);
    EXPECT_EQ(a.Last(MT_DISCONNECT), nullptr) << "cleared before the hold time";
  }
  scheduler.AdvanceBy(2 * kMillisecond);
  auto cause = CauseOf(a.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause) << "the caller heard no DISCONNECT";
  EXPECT_EQ(int{cause->value}, int{CAUSE_DESTINATION_OUT_OF_ORDER});
  EXPECT_TRUE(called->Calls().Calls().empty());
  // Without tshark the test ends here, on the strength of the checks above; the capture is
  // examined only where the tool is installed.
  if (!testsupport::TsharkAvailable()) return;
  EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  auto rows = file.Fields({"q931.cause_value"}, "q931.message_type == 0x45 && frame.interface_name contains \"A\"");
  ASSERT_EQ(rows.size(), 1u);
  // Base 0 lets stoi take the field in decimal or with a 0x prefix, whichever way it is printed.
  EXPECT_EQ(std::stoi(rows[0][0], nullptr, 0), CAUSE_DESTINATION_OUT_OF_ORDER);
}

INSTANTIATE_TEST_SUITE_P(Network, LineLoss, ::testing::ValuesIn(LOSS_CASES), testsupport::RowName{});

// The line is down for 1.5 s of the 3 s allowed, then comes back and sets up its link again. The
// final wait ends 4.5 s after the loss, so a hold timer left running would have cleared the call
// by then.
TEST_F(LineWithHold, KeepsAnActiveCallWhoseLineComesBackInTime) {
  a.SendQ931(UserSetup(1, "222"));
  Settle();
  b->SendQ931(UserMessage(MT_CONNECT, b->Last(MT_SETUP)->message.crValue, true));
  Settle();
  a.heard.clear();
  called->Layer1Deactivated();
  scheduler.AdvanceBy(HOLD / 2);
  called->Layer1Activated();
  b->Establish();
  scheduler.AdvanceBy(HOLD);
  EXPECT_EQ(a.Last(MT_DISCONNECT), nullptr);
  ASSERT_EQ(called->Calls().Calls().size(), 1u);
  EXPECT_EQ(called->Calls().Calls().front()->State(), CallState::N10_Active);
}

}  // namespace
}  // namespace sim::network
