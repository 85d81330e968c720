/*
 * Checks how the rules of a protocol variant show in the messages of a call. A test builds a fresh
 * VariantExchange for each case, with terminal v on the line of the variant and terminal b on a
 * DSS1 line, and brings both up with ReadyBoth before the first message. It then sends from one
 * terminal and reads what v or b heard. The clock is manual, so Settle has to come between a send
 * and the check of its effect. Where variants differ, a table pairs each with its expected result
 * and one loop runs the rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "variant_fixture.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

std::string NameOf(ProtocolVariant variant) { return std::string(RulesOf(variant).name); }

// A SETUP as the keypad variants send it: the called number only as keypad facility.
Q931Message KeypadSetup(std::uint16_t cr, const std::string& called) {
  Q931Message setup = MakeMessage(MT_SETUP, cr, false);
  setup.Add(IE_BEARER_CAPABILITY, {0x88, 0x90});
  setup.Add(IE_CHANNEL_IDENTIFICATION, {0x83});
  // Has to stay the last element: the DMS-100 test takes it off again with pop_back. The digits go
  // in bare, without the type and plan octet of a called party number.
  setup.Add(IE_KEYPAD_FACILITY, {called.begin(), called.end()});
  return setup;
}

struct KeypadCase {
  ProtocolVariant variant;
  // True when line B must be offered the call, false when the caller must get a RELEASE COMPLETE.
  bool routed;
};

TEST(VariantRules, TakesTheCalledNumberFromKeypadWhereTheVariantSendsItSo) {
  const std::vector<KeypadCase> cases{
      {ProtocolVariant::Ni1, true},     {ProtocolVariant::Ess5, true},   {ProtocolVariant::AttPbx, true},
      {ProtocolVariant::Ess5Family, true}, {ProtocolVariant::Dms100, false}, {ProtocolVariant::Dss1, false},
  };
  for (const auto& c : cases) {
    VariantExchange x(c.variant);
    // ASSERT leaves the whole test, so a line that fails to come up also ends the loop for the
    // variants after it.
    ASSERT_TRUE(x.ReadyBoth()) << NameOf(c.variant);
    x.v.SendQ931(KeypadSetup(1, "222"));
    x.Settle();
    const Heard* setup = x.b.Last(MT_SETUP);
    EXPECT_EQ(setup != nullptr, c.routed) << NameOf(c.variant);
    if (c.routed && setup != nullptr) {
      auto called = DecodePartyNumber(setup->message.Find(IE_CALLED_PARTY_NUMBER)->contents);
      EXPECT_EQ(called->digits, "222") << NameOf(c.variant);
    }
    if (!c.routed) {
      auto cause = CauseOf(x.v.Last(MT_RELEASE_COMPLETE));
      ASSERT_TRUE(cause) << NameOf(c.variant) << ": a SETUP without called number is refused";
      EXPECT_EQ(int{cause->value}, int{CAUSE_INVALID_NUMBER_FORMAT}) << NameOf(c.variant);
    }
  }
}

TEST(VariantRules, RoutesADms100CalledNumberOfUnknownType) {
  VariantExchange x(ProtocolVariant::Dms100);
  ASSERT_TRUE(x.ReadyBoth());
  // An empty keypad element is built and taken off, which leaves the bearer capability and channel
  // identification.
  Q931Message setup = KeypadSetup(1, "");
  setup.elements.pop_back();
  // 0x80 is the last-octet bit with type and plan both 0, unknown; the digits follow as
  // characters.
  setup.Add(IE_CALLED_PARTY_NUMBER, {0x80, '2', '2', '2'});
  x.v.SendQ931(setup);
  x.Settle();
  EXPECT_NE(x.b.Last(MT_SETUP), nullptr);
}

struct UnknownReferenceCase {
  ProtocolVariant variant;
  std::uint16_t answer;
};

TEST(VariantRules, AnswersAnUnknownCallReferenceAsTheVariantDoes) {
  const std::vector<UnknownReferenceCase> cases{
      {ProtocolVariant::Ess5, MT_RELEASE},
      {ProtocolVariant::AttPbx, MT_RELEASE_COMPLETE},
      {ProtocolVariant::Ni1, MT_RELEASE_COMPLETE},
      {ProtocolVariant::Dss1, MT_RELEASE_COMPLETE},
  };
  for (const auto& c : cases) {
    VariantExchange x(c.variant);
    ASSERT_TRUE(x.ReadyBoth()) << NameOf(c.variant);
    // No call has been set up, so reference 9 belongs to none.
    x.v.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 9, false), CAUSE_NORMAL_CLEARING));
    x.Settle();
    ASSERT_EQ(x.v.heard.size(), 1u) << NameOf(c.variant);
    const Heard& answer = x.v.heard.front();
    EXPECT_EQ(answer.message.type, c.answer) << NameOf(c.variant);
    // The terminal sent flag 0 as the side that chose the reference, so the network's answer
    // carries it set.
    EXPECT_TRUE(answer.message.crFlag) << NameOf(c.variant);
    auto cause = CauseOf(&answer);
    ASSERT_TRUE(cause) << NameOf(c.variant);
    EXPECT_EQ(int{cause->value}, int{CAUSE_INVALID_CALL_REFERENCE}) << NameOf(c.variant);
    // A RELEASE for an unknown call is completed, never answered with another RELEASE.
    x.v.heard.clear();
    x.v.SendQ931(UserMessage(MT_RELEASE, 9, false));
    x.Settle();
    EXPECT_NE(x.v.Last(MT_RELEASE_COMPLETE), nullptr) << NameOf(c.variant);
  }
}

struct EndpointCase {
  ProtocolVariant variant;
  std::string called;
  // Contents expected in the SETUP, USID then TID; nullopt when the element must be absent.
  std::optional<Bytes> endpoint;
};

TEST(VariantRules, NamesTheTerminalOfAnOfferedCallByUsidAndTid) {
  const std::vector<EndpointCase> cases{
      {ProtocolVariant::Ess5, "333", Bytes{0x05, 0x03}},
      {ProtocolVariant::Ess5, "334", std::nullopt},
      {ProtocolVariant::AttPbx, "333", Bytes{0x05, 0x03}},
      {ProtocolVariant::Ess5Family, "333", Bytes{0x05, 0x03}},
      {ProtocolVariant::Ni1, "333", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string label = NameOf(c.variant) + " calling " + c.called;
    // The only SPID setting holds USID 5 and TID 3 for number 333. A call to 333 gives 05 03 on
    // the variants that name the terminal, a call to 334 finds no setting, and Ni1 leaves the
    // element out even for 333.
    VariantExchange x(c.variant, {{"0123456789", SpidSetting::Answer::Accept, 5, 3, "333"}});
    ASSERT_TRUE(x.ReadyBoth()) << label;
    x.b.SendQ931(UserSetup(1, c.called));
    x.Settle();
    const Heard* setup = x.v.Last(MT_SETUP);
    ASSERT_NE(setup, nullptr) << label;
    const InformationElement* endpoint = setup->message.Find(IE6_ENDPOINT_IDENTIFIER, 6);
    EXPECT_EQ(endpoint ? std::optional<Bytes>(endpoint->contents) : std::nullopt, c.endpoint) << label;
  }
}

// In the raw SETUP 0x96 is the locking shift 0x90 with codeset 6, so the 0x23 after it is read as
// a codeset 6 element.
TEST(VariantRules, RoutesAPbxVoiceCallThatGivesACallAppearanceInsteadOfACallingNumber) {
  VariantExchange x(ProtocolVariant::AttPbx);
  ASSERT_TRUE(x.ReadyBoth());
  // Speech, any B channel, the number as keypad, then locking shift 6 and call appearance 1.
  x.v.SendRaw({0x08, 0x01, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x01, 0x83, 0x2C, 0x03, '2', '2', '2', 0x96,
               0x23, 0x01, 0x01});
  x.Settle();
  EXPECT_NE(x.v.Last(MT_CALL_PROCEEDING), nullptr);
  const Heard* setup = x.b.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr);
  auto calling = DecodePartyNumber(setup->message.Find(IE_CALLING_PARTY_NUMBER)->contents);
  EXPECT_EQ(calling->digits, "333") << "the line's first number stands for the call appearance";
  EXPECT_EQ(calling->presentation, 0x03) << "screening: provided by the network";
}

struct ConnectedNumberCase {
  ProtocolVariant variant;
  std::optional<Bytes> inCodeset5;
};

TEST(VariantRules, GivesTheConnectedNumberInCodeset5WhereTheVariantCarriesIt) {
  // In the Dss1Es row 0x01 lacks the last-octet bit, so a presentation octet follows: 0x83, number
  // provided by the network. The digits are those of line B, which answers.
  const std::vector<ConnectedNumberCase> cases{
      {ProtocolVariant::Dss1Es, Bytes{0x01, 0x83, '2', '2', '2'}},
      {ProtocolVariant::Dss1, std::nullopt},
  };
  for (const auto& c : cases) {
    VariantExchange x(c.variant);
    ASSERT_TRUE(x.ReadyBoth()) << NameOf(c.variant);
    x.v.SendQ931(UserSetup(1, "222"));
    x.Settle();
    ASSERT_NE(x.b.Last(MT_SETUP), nullptr) << NameOf(c.variant);
    // The network chose this reference when it offered the call, so the terminal takes it from the
    // SETUP and answers with the flag set.
    x.b.SendQ931(UserMessage(MT_CONNECT, x.b.Last(MT_SETUP)->message.crValue, true));
    x.Settle();
    const Heard* connect = x.v.Last(MT_CONNECT);
    ASSERT_NE(connect, nullptr) << NameOf(c.variant);
    const InformationElement* number = connect->message.Find(IE5_CONNECTED_NUMBER, 5);
    EXPECT_EQ(number ? std::optional<Bytes>(number->contents) : std::nullopt, c.inCodeset5) << NameOf(c.variant);
    EXPECT_EQ(connect->message.Find(IE_CONNECTED_NUMBER), nullptr) << NameOf(c.variant) << ": never in codeset 0";
  }
}

// INS64 calls as DSS1 does: a call both ways with the same messages.
TEST(VariantRules, Ins64PlacesAndTakesCallsAsDss1Does) {
  for (ProtocolVariant variant : {ProtocolVariant::Dss1, ProtocolVariant::Ins64}) {
    VariantExchange x(variant);
    ASSERT_TRUE(x.ReadyBoth()) << NameOf(variant);
    x.v.SendQ931(UserSetup(1, "222"));
    x.Settle();
    ASSERT_NE(x.b.Last(MT_SETUP), nullptr) << NameOf(variant);
    x.b.SendQ931(UserMessage(MT_CONNECT, x.b.Last(MT_SETUP)->message.crValue, true));
    x.Settle();
    // The whole list is compared, so an extra message or another order fails too. TakeCodes also
    // empties the list before the second call.
    EXPECT_EQ(VariantExchange::TakeCodes(x.v), (std::vector<std::uint16_t>{MT_CALL_PROCEEDING, MT_CONNECT}))
        << NameOf(variant);
    // The first call is not cleared, so this one is offered while it is still connected.
    x.b.SendQ931(UserSetup(2, "333"));
    x.Settle();
    const Heard* offered = x.v.Last(MT_SETUP);
    ASSERT_NE(offered, nullptr) << NameOf(variant);
    EXPECT_TRUE(offered->broadcast) << NameOf(variant);
    EXPECT_EQ(offered->message.pd, PD_Q931) << NameOf(variant);
  }
}

}  // namespace
}  // namespace sim::network
