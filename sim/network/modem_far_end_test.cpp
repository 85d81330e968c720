// A modem far end answers a call from a line, or calls the line, whose
// terminal runs a modem of its own on the B channel, 20 ms of octets at a
// time on the manual clock: they connect with the far end's protocol and
// carry bytes both ways.
#include "modem_far_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "exchange_fixture.h"
#include "modem_far_end_text.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using modem::CodingLaw;
using testsupport::Hex;
using modem::Link;
using modem::LineModem;
using modem::ModemSettings;
using modem::Modulation;

// i * 5 alone repeats every 256 bytes, which would hide a lost block of that size; the i >> 9 term
// shifts the values after every 512 bytes. With seed 1, byte 0 is 17, byte 1 is 22 and byte 512 is
// 18. Different seeds keep the two directions apart.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 5 + seed * 17 + (i >> 9)) & 0xFF);
  return bytes;
}

// Holds one call between line A's terminal and the far end at number 700. A test attaches the far
// end, sets up the call one way or the other, fills `toFar` and then lets Run move the data.
class ModemFarEndCall : public ExchangeFixture {
 protected:
  void Attach(const ModemFarEndConfig& config) {
    far = std::make_unique<ModemFarEnd>(scheduler, config);
    exchange.AttachFarEnd("700", *far);
  }
  // The exchange was given a reference to *far, and it outlives this class's members, so the far
  // end has to be detached before they are destroyed.
  void TearDown() override { exchange.DetachFarEnd("700"); }

  // Dials the far end from line A and waits for its answer.
  void Call() {
    channel = Dial(a, "700");
    ASSERT_NE(channel, 0);
    // The far end answers only after its own delay; SETTLE leaves time for the messages that
    // follow.
    scheduler.AdvanceBy(far->Config().answerDelay + SETTLE);
    ASSERT_EQ(far->Calls().size(), 1u);
    call = far->Calls()[0];
    ASSERT_EQ(call->GetStage(), FarEndCall::Stage::Active);
  }

  // The terminal's modem on line A: one block each way per 20 ms.
  template <typename Done>
  void Run(LineModem& terminal, CodingLaw law, int seconds, Done done) {
    std::array<std::int16_t, BLOCK> samples{};
    std::array<std::uint8_t, BLOCK> octets{};
    // A second is 50 steps of 20 ms, so 120 seconds allow 6000 steps. Running out of time is not
    // reported here: the caller's comparisons have to show it.
    for (int step = 0; step < seconds * 50 && !done(); ++step) {
      // Nothing is written before the modems are linked. Write may take only part of the bytes, so
      // `sent` remembers where to go on, across steps and across calls of Run.
      if (terminal.GetLink() != Link::None && sent < toFar.size())
        sent += terminal.Write(std::span(toFar).subspan(sent));
      terminal.Transmit(samples);
      modem::LinearToG711(law, samples, octets);
      lineA.BChannel(channel).FromTerminal(octets);
      scheduler.AdvanceBy(BLOCK_TIME);
      // `samples` still holds what the terminal just sent, so only the first `got` of them,
      // freshly converted, may be heard.
      std::size_t got = lineA.BChannel(channel).ToTerminal(octets);
      modem::G711ToLinear(law, std::span(octets).first(got), samples);
      terminal.Receive(std::span(samples).first(got));
      std::array<std::uint8_t, 512> bytes{};
      while (std::size_t n = terminal.Read(bytes)) fromFar.insert(fromFar.end(), bytes.begin(), bytes.begin() + n);
      // The far end drops an ended call; the test's pointer then dangles.
      std::vector<FarEndCall*> calls = far->Calls();
      if (std::find(calls.begin(), calls.end(), call) != calls.end()) {
        // TakeReceived empties the far end's store, so the pieces are gathered here.
        std::vector<std::uint8_t> taken = far->TakeReceived(*call);
        atFar.insert(atFar.end(), taken.begin(), taken.end());
      }
    }
  }

  // The far end calls line A, whose terminal answers.
  void CalledByFarEnd() {
    // The SETUP reaches line A during Settle, and the terminal answers it with CONNECT straight
    // away, without alerting first.
    call = exchange.Call("700", "111", far->BearerCapability());
    ASSERT_NE(call, nullptr);
    Settle();
    const Heard* setup = a.Last(MT_SETUP);
    ASSERT_NE(setup, nullptr) << "no SETUP offered to line A";
    std::optional<ChannelIdentification> offered = ChannelOf(setup);
    ASSERT_TRUE(offered);
    channel = offered->selection;
    // The network chose this call reference, so the terminal's answer carries the flag.
    a.SendQ931(UserMessage(MT_CONNECT, setup->message.crValue, true));
    Settle();
    ASSERT_EQ(call->GetStage(), FarEndCall::Stage::Active);
  }

  std::unique_ptr<ModemFarEnd> far;
  std::uint8_t channel = 0;
  FarEndCall* call = nullptr;
  // The test fills `toFar`; Run adds what the terminal heard to `fromFar` and what the far end
  // kept to `atFar`.
  std::vector<std::uint8_t> toFar, fromFar, atFar;
  std::size_t sent = 0;
};

struct Case {
  std::string name;
  Modulation modulation;
  bool farCalls;  // the far end takes the originating modem's role
  bool errorCorrection;
  CodingLaw law;
  Link link;
  int rate;
  // Sizes follow the speed: 256 bytes are 2048 bits, nearly 7 seconds at 300 bit/s, and 4096 bytes
  // take nearly 14 seconds at 2400 bit/s, before any framing.
  std::size_t toFarBytes, fromFarBytes;
};

class ModemFarEndProtocols : public ModemFarEndCall, public ::testing::WithParamInterface<Case> {};

// The line always places the call here; `farCalls` changes only the modem role. The terminal takes
// the opposite role, since one modem has to originate and the other answer.
TEST_P(ModemFarEndProtocols, AnswersWithItsProtocolAndCarriesBytesBothWays) {
  const Case& c = GetParam();
  Attach({{c.modulation, c.farCalls, c.errorCorrection, {}, modem::GuardTone::None}, c.law, false});
  Call();
  LineModem terminal({c.modulation, !c.farCalls, c.errorCorrection, {}, modem::GuardTone::None});
  toFar = Pattern(c.toFarBytes, 1);
  std::vector<std::uint8_t> fromFarSent = Pattern(c.fromFarBytes, 2);
  far->Send(*call, fromFarSent);
  // The run may end with more bytes than expected; the comparisons below then fail on the surplus.
  Run(terminal, c.law, 120, [&] { return atFar.size() >= toFar.size() && fromFar.size() >= fromFarSent.size(); });

  ASSERT_NE(far->ModemOf(*call), nullptr);
  EXPECT_EQ(far->ModemOf(*call)->GetLink(), c.link);
  EXPECT_EQ(far->ModemOf(*call)->BitRate(), c.rate);
  EXPECT_EQ(terminal.GetLink(), c.link);
  EXPECT_EQ(atFar, toFar) << "line to far end";
  EXPECT_EQ(fromFar, fromFarSent) << "far end to line";
}

// V.23 is uneven: the answering side sends at 1200 bit/s and the calling side at 75, where 256
// bytes need about 27 seconds. So that row sends few bytes to the far end and many back.
INSTANTIATE_TEST_SUITE_P(
    Protocols, ModemFarEndProtocols,
    ::testing::Values(
        Case{"V22bis answering", Modulation::V22bis, false, false, CodingLaw::ALaw, Link::Plain, 2400, 4096, 4096},
        Case{"V22bis answering with V42", Modulation::V22bis, false, true, CodingLaw::MuLaw, Link::V42, 2400, 4096,
             4096},
        Case{"V21 calling", Modulation::V21, true, false, CodingLaw::ALaw, Link::Plain, 300, 256, 256},
        Case{"V23 answering", Modulation::V23, false, false, CodingLaw::ALaw, Link::Plain, 1200, 256, 4096}),
    testsupport::RowName());

// The configuration comes from text, so this also covers the role that "call 111" implies: no role
// word is given, yet the far end's modem is the calling one and the terminal's has to answer.
TEST_F(ModemFarEndCall, CallsALineAsTheCallingModemAndCarriesBytesBothWays) {
  ModemFarEndConfig config;
  ASSERT_EQ(ReadModemFarEnd("modem v21 ulaw call 111", config), "");
  Attach(config);
  CalledByFarEnd();
  EXPECT_EQ(Hex(a.Last(MT_SETUP)->message.Find(IE_BEARER_CAPABILITY)->contents), "90 90 A2")
      << "3.1 kHz audio in the far end's law";
  LineModem terminal({Modulation::V21, false, false, {}, modem::GuardTone::None});
  toFar = Pattern(256, 4);
  std::vector<std::uint8_t> fromFarSent = Pattern(256, 5);
  far->Send(*call, fromFarSent);
  Run(terminal, CodingLaw::MuLaw, 60, [&] { return atFar.size() >= toFar.size() && fromFar.size() >= fromFarSent.size(); });
  ASSERT_NE(far->ModemOf(*call), nullptr);
  EXPECT_TRUE(far->ModemOf(*call)->Settings().calling);
  EXPECT_EQ(atFar, toFar) << "line to far end";
  EXPECT_EQ(fromFar, fromFarSent) << "far end to line";
}

// The returned bytes alone prove both directions; `atFar` stays empty, since an echoing far end
// keeps nothing for the test.
TEST_F(ModemFarEndCall, EchoesWhatItReceives) {
  Attach({{Modulation::V22, false, false, {}, modem::GuardTone::None}, CodingLaw::ALaw, true});
  Call();
  LineModem terminal({Modulation::V22, true, false, {}, modem::GuardTone::None});
  toFar = Pattern(600, 3);
  Run(terminal, CodingLaw::ALaw, 60, [&] { return fromFar.size() >= toFar.size(); });
  EXPECT_EQ(fromFar, toFar);
}

TEST_F(ModemFarEndCall, ClearsTheCallWhenTheOtherModemHangsUp) {
  Attach({});
  Call();
  LineModem terminal({Modulation::V22bis, true, false, {}, modem::GuardTone::None});
  // Waits for the link first, because the far end clears only on a carrier lost after the
  // connection.
  Run(terminal, CodingLaw::ALaw, 30, [&] { return terminal.GetLink() != Link::None; });
  terminal.Hangup();
  // Blocks have to go on flowing after the hang-up: the far end looks for a lost carrier only when
  // octets reach it.
  Run(terminal, CodingLaw::ALaw, 10, [&] { return far->Calls().empty(); });
  EXPECT_TRUE(far->Calls().empty()) << "the far end kept the call after the carrier went";
  auto cause = CauseOf(a.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause) << "the caller heard no DISCONNECT";
  EXPECT_EQ(int{cause->value}, int{CAUSE_NORMAL_CLEARING});
}

}  // namespace
}  // namespace sim::network
