// A call on a line of the simulated exchange that charges by advice-of-
// charge operations, captured as the exchange writes it and read by the
// capture tool at detail 1: the FACILITY during the call and the RELEASE at
// its end show their components and charges line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder_testsupport/capture_files.h"
#include "network/line_fixture.h"
#include "testsupport/row_name.h"

namespace dchmon {
namespace {

using namespace sim;
using namespace sim::network;
using namespace sim::network::testing;

// Sets up a charged call on the simulated exchange, lets one charging interval pass after the
// answer, clears the call and runs the decoder program over the capture file. Each ChargedCall
// gives a charging form and the lines it must produce, and the one parameterized test runs once
// for each row. The expected lines are searched for in order, so the charges during the call must
// come before the final one.
constexpr SimTime INTERVAL = 10 * kSecond;
constexpr SimTime ANSWERED = FarEndScript::ALERT_DELAY + FarEndScript::ANSWER_DELAY;

struct ChargedCall {
  const char* name;
  ChargingForm form;
  // Lines that must show, in this order, among the tool's lines.
  std::vector<std::string> lines;
};

// The rows are matched as whole lines, so the padding on both sides counts. With 2 units per
// interval the charges during the call read 2 and then 4, and the final charge repeats 4; in
// currency they read 24, 48 and 48.
const ChargedCall CASES[] = {
    {"advice of charge in units", ChargingForm::AocUnits,
     {"             Invoke              : AOC-D Charging unit      ",
      "             AOC-D ch. unit info                            ",
      "             Rec. numb. of units : 2                        ",
      "             Type of charg. info : Subtotal                 ",
      "             Invoke              : AOC-D Charging unit      ",
      "             Rec. numb. of units : 4                        ",
      "             Invoke              : AOC-E Charging unit      ",
      "             AOC-E ch. unit inf.                            ",
      "             Rec. numb. of units : 4                        "}},
    {"advice of charge in currency", ChargingForm::AocCurrency,
     {"             Invoke              : AOC-D Currency           ",
      "             Recorded currency   : EUR                      ",
      "             Currency amount     : 24                       ",
      "             Multiplier          : One hundredth            ",
      "             Invoke              : AOC-D Currency           ",
      "             Currency amount     : 48                       ",
      "             Invoke              : AOC-E Currency           ",
      "             Recorded currency   : EUR                      ",
      "             Currency amount     : 48                       "}},
};

class FacilityLiveCapture : public LineFixture, public ::testing::WithParamInterface<ChargedCall> {};

TEST_P(FacilityLiveCapture, ShowsTheChargesOfACallAtDetail1) {
  FarEndScript script{FarEndScript::Kind::AnswerAndHold, 0};
  CallInformation information;
  information.charging = GetParam().form;
  information.interval = INTERVAL;
  information.unitsPerInterval = 2;
  script.information = information;
  exchange.AddFarEnd("901", script);
  Ready(t);
  t.SendQ931(UserSetup(1, "901"));
  // The extra millisecond takes the clock past the end of the interval, so the call is not cleared
  // at the very moment a charge falls due.
  Run(ANSWERED + INTERVAL + 1 * kMillisecond);
  t.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 1, false), CAUSE_NORMAL_CLEARING));
  Settle();

  const std::vector<std::string> lines = dchmon::testing::SplitLines(
      testsupport::RunProgram({DCHMON_DECODE_TOOL, "--layer3=complete", file.Path()}).output);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Error decoding FAC") != std::string::npos; }),
            0);
  // The search resumes after the last match, so a line listed twice, such as the AOC-D invoke,
  // needs two separate lines in the output. Other lines may stand between the expected ones.
  auto from = lines.begin();
  for (const std::string& expected : GetParam().lines) {
    from = std::find(from, lines.end(), expected);
    // This has to stop the test, since stepping past the end iterator below would be undefined.
    ASSERT_NE(from, lines.end()) << "missing, in order: [" << expected << "]\n" << ::testing::PrintToString(lines);
    ++from;
  }
}

INSTANTIATE_TEST_SUITE_P(Exchange, FacilityLiveCapture, ::testing::ValuesIn(CASES), testsupport::RowName{});

}  // namespace
}  // namespace dchmon
