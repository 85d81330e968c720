// Overlap sending: the network acknowledges a SETUP whose number is not yet
// complete, takes the digits that follow in INFORMATION under T302, and goes
// on once the number is complete, or clears with cause 28 when T302 runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_fixture.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using Types = std::vector<std::string>;

// One step of dialling: the time passes first, then the digits go out in one INFORMATION.
struct Digits {
  SimTime after;  // since the step before
  const char* digits;  // nullptr: only time passes
  bool sendingComplete = false;
};

struct OverlapCase {
  const char* name;
  // At 0 no length is set, and the number counts as complete when it reaches a far end.
  std::uint8_t numberLength;
  const char* inSetup;  // nullptr: the SETUP carries no called number
  std::vector<Digits> information;
  Types heard;           // by the caller, once the last step has run a second
  std::uint8_t cause;    // of the DISCONNECT; 0: none
};

LineConfig OverlapLine(std::uint8_t numberLength) {
  LineConfig config = LineA();
  config.overlapSending = {true, numberLength};
  return config;
}

// A null pointer leaves the called number element out altogether, which is not the same as sending
// one without digits. Call reference 1 is the one Information uses, so the later digits belong to
// this call.
Q931Message OverlapSetup(const char* digits) {
  Q931Message setup = MakeMessage(MT_SETUP, 1, false);
  setup.Add(IE_BEARER_CAPABILITY, {0x88, 0x90});
  setup.Add(IE_CHANNEL_IDENTIFICATION, EncodeChannelIdentification({false, false, 3}));
  if (digits != nullptr) setup.Add(IE_CALLED_PARTY_NUMBER, EncodePartyNumber({0x01, std::nullopt, digits}));
  return setup;
}

// step.digits must not be null here; the test skips steps that only let time pass before it gets
// this far.
Q931Message Information(const Digits& step) {
  Q931Message information = MakeMessage(MT_INFORMATION, 1, false);
  if (step.sendingComplete) information.AddSingle(IE_SENDING_COMPLETE);
  information.Add(IE_CALLED_PARTY_NUMBER, EncodePartyNumber({0x01, std::nullopt, step.digits}));
  return information;
}

// The far end is 902. With length 0, "9" and "90" reach nobody and "902" completes the number,
// while "88" runs into T302. With length 5, Sending Complete ends the number after three digits.
// In the T302 restart case the digits come 14 s apart, 28 s in all, which succeeds only if each
// digit starts the 15 s afresh.
const OverlapCase OVERLAP_CASES[] = {
    {"digits up to the configured length", 3, nullptr, {{0, "9"}, {0, "0"}, {0, "2"}},
     {"SETUP ACKNOWLEDGE", "CALL PROCEEDING", "ALERTING"}, 0},
    {"digits until the number reaches a far end", 0, "9", {{0, "0"}, {0, "2"}},
     {"SETUP ACKNOWLEDGE", "CALL PROCEEDING", "ALERTING"}, 0},
    {"sending complete ends the number", 5, "90", {{0, "2", true}}, {"SETUP ACKNOWLEDGE", "CALL PROCEEDING", "ALERTING"}, 0},
    {"a complete number goes on at once", 0, "902", {}, {"CALL PROCEEDING", "ALERTING"}, 0},
    {"each digit starts T302 again", 3, "9", {{14 * kSecond, "0"}, {14 * kSecond, "2"}},
     {"SETUP ACKNOWLEDGE", "CALL PROCEEDING", "ALERTING"}, 0},
    {"T302 runs out on an incomplete number", 3, "9", {{0, "0"}, {15 * kSecond, nullptr}},
     {"SETUP ACKNOWLEDGE", "DISCONNECT"}, CAUSE_INVALID_NUMBER_FORMAT},
    {"a number that reaches nobody runs out", 0, "8", {{0, "8"}, {15 * kSecond, nullptr}}, {"SETUP ACKNOWLEDGE", "DISCONNECT"},
     CAUSE_INVALID_NUMBER_FORMAT},
};

class OverlapSending : public ::testing::WithParamInterface<OverlapCase>, public LineFixture {
 protected:
  // GetParam can be used this early because googletest sets the parameter before it constructs the
  // fixture.
  OverlapSending() : LineFixture(OverlapLine(GetParam().numberLength)) {}
};

TEST_P(OverlapSending, CollectsTheDigits) {
  const OverlapCase& c = GetParam();
  // The far end rings and never answers, so a completed call stops at ALERTING and the expected
  // lists hold no CONNECT.
  exchange.AddFarEnd("902", {FarEndScript::Kind::RingNoAnswer, 0});
  Ready(t);
  t.SendQ931(OverlapSetup(c.inSetup));
  Settle();
  std::string dialled = c.inSetup ? c.inSetup : "";
  for (const Digits& step : c.information) {
    Run(step.after);
    if (step.digits == nullptr) continue;
    t.SendQ931(Information(step));
    Settle();
    dialled += step.digits;
  }
  // The extra second carries the clock beyond a T302 that ends with the 15 s step, and gives the
  // far end time to ring.
  Run(1 * kSecond);
  auto cause = CauseOf(t.Last(MT_DISCONNECT));
  EXPECT_EQ(t.TakeTypes(), c.heard);
  // No DISCONNECT counts as 0, which is what the rows that do not clear expect.
  EXPECT_EQ(cause ? int{cause->value} : 0, int{c.cause});
  // A number complete in the SETUP gets no SETUP ACKNOWLEDGE, so the channel is checked only when
  // there is one.
  if (const Heard* acknowledge = t.Last(MT_SETUP_ACKNOWLEDGE)) {
    EXPECT_TRUE(ChannelOf(acknowledge)) << "SETUP ACKNOWLEDGE names the B channel";
  }

  if (!testsupport::TsharkAvailable()) return;
  EXPECT_EQ(file.Problems(), std::vector<std::string>{}) << "tshark finds these frames faulty";
  std::string seenDigits;
  // Direction 1 selects the terminal's frames and direction 2, below, the network's.
  for (const auto& row : file.Fields({"q931.called_party_number.digits"}, "frame.packet_flags_direction == 1"))
    seenDigits += row[0];
  EXPECT_EQ(seenDigits, dialled) << "tshark's reading of the terminal's digits";
  Types seenTypes;
  // Base 0 lets stoi accept the type with a 0x prefix as well as in decimal.
  for (const auto& row : file.Fields({"q931.message_type"}, "q931 && frame.packet_flags_direction == 2"))
    seenTypes.emplace_back(MessageTypeName(static_cast<std::uint16_t>(std::stoi(row[0], nullptr, 0))));
  EXPECT_EQ(seenTypes, c.heard) << "the network's messages as tshark reads them";
}

INSTANTIATE_TEST_SUITE_P(Network, OverlapSending, ::testing::ValuesIn(OVERLAP_CASES), testsupport::RowName{});

// The plain fixture leaves overlap sending off. The SETUP is then refused outright with RELEASE
// COMPLETE, under the same cause that a T302 expiry gives in the table.
TEST_F(LineFixture, RefusesASetupWithoutNumberWhenOverlapSendingIsOff) {
  Ready(t);
  t.SendQ931(OverlapSetup(nullptr));
  Settle();
  auto cause = CauseOf(t.Last(MT_RELEASE_COMPLETE));
  ASSERT_TRUE(cause);
  EXPECT_EQ(int{cause->value}, int{CAUSE_INVALID_NUMBER_FORMAT});
}

}  // namespace
}  // namespace sim::network
