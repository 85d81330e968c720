/*
 * Runs calls between a terminal on a 1TR6 line, x.v, and one on a DSS1 line, x.b, and checks what
 * each hears in its own protocol. A test sends a message, lets the exchange settle and then looks
 * at what was heard, from setup through answer to clearing. Others cover failed calls, an unknown
 * call reference and messages of the wrong protocol. Pointers from Last point into a terminal's
 * list of heard messages, so they must be used before that list grows or is emptied.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "variant_fixture.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using Codes = std::vector<std::uint16_t>;

// Every message a 1TR6 terminal hears carries the 1TR6 discriminator.
void ExpectAllTr6(const TestTerminal& terminal) {
  // Looks at what is still in the list, so it must run before TakeCodes empties it.
  for (const auto& heard : terminal.heard)
    EXPECT_EQ(int{heard.message.pd}, int{PD_1TR6}) << "message type " << heard.message.type;
}

// Passes a null through, so a message that was not heard shows up as a missing element. Codeset 0
// is the default; the service indicator needs 6.
const InformationElement* Element(const Heard* heard, std::uint8_t id, std::uint8_t codeset = 0) {
  return heard == nullptr ? nullptr : heard->message.Find(id, codeset);
}

class Tr6Call : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can count on both links.
  void SetUp() override { ASSERT_TRUE(x.ReadyBoth()); }
  VariantExchange x{ProtocolVariant::Tr6};
};

TEST_F(Tr6Call, PlacesACallToADss1LineAndClearsIt) {
  x.v.SendQ931(Tr6Setup(1, "222"));
  x.Settle();
  ExpectAllTr6(x.v);
  const Heard* sent = x.v.Last(TR6_CALL_SENT);
  ASSERT_NE(sent, nullptr) << "no CALL SENT";
  EXPECT_TRUE(sent->message.crFlag);
  ASSERT_NE(Element(sent, IE_CHANNEL_IDENTIFICATION), nullptr) << "CALL SENT names the B channel";
  std::uint8_t channel = Element(sent, IE_CHANNEL_IDENTIFICATION)->contents.at(0) & 0x03;
  const Heard* setup = x.b.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr) << "the DSS1 line is offered the call";
  EXPECT_EQ(int{setup->message.pd}, int{PD_Q931});
  ASSERT_NE(Element(setup, IE_BEARER_CAPABILITY), nullptr);
  EXPECT_EQ(Element(setup, IE_BEARER_CAPABILITY)->contents, (Bytes{0x88, 0x90})) << "service 7 is data at 64 kbit/s";
  // Copied because setup points into x.b.heard, which may move when the next message arrives. The
  // network chose this reference, so the terminal's messages carry it with the flag set.
  std::uint16_t cr = setup->message.crValue;
  std::uint8_t channelB = ChannelOf(setup)->selection;
  EXPECT_EQ(VariantExchange::TakeCodes(x.v), Codes{TR6_CALL_SENT});

  x.b.SendQ931(UserMessage(MT_ALERTING, cr, true));
  x.Settle();
  x.b.SendQ931(UserMessage(MT_CONNECT, cr, true));
  x.Settle();
  ExpectAllTr6(x.v);
  EXPECT_EQ(VariantExchange::TakeCodes(x.v), (Codes{MT_ALERTING, MT_CONNECT}));
  x.v.SendQ931(Tr6Message(MT_CONNECT_ACKNOWLEDGE, 1, false));
  x.Settle();
  EXPECT_TRUE(x.v.heard.empty()) << "CONNECT ACKNOWLEDGE needs no answer";

  x.line.BChannel(channel).FromTerminal(Bytes{'t', 'r', '6'});
  Bytes out(8);
  // Cuts the buffer to the number of octets delivered, so the comparison also catches extra ones.
  out.resize(x.lineB.BChannel(channelB).ToTerminal(out));
  EXPECT_EQ(out, (Bytes{'t', 'r', '6'}));

  // 1TR6 clears normally with an empty cause.
  Q931Message disconnect = Tr6Message(MT_DISCONNECT, 1, false);
  disconnect.Add(IE_CAUSE, {});
  x.v.SendQ931(disconnect);
  x.Settle();
  EXPECT_EQ(VariantExchange::TakeCodes(x.v), Codes{MT_RELEASE});
  auto cause = CauseOf(x.b.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause) << "the other side hears the clearing";
  EXPECT_EQ(int{cause->value}, int{CAUSE_NORMAL_CLEARING});
  // Each side completes its own clearing: RELEASE ACKNOWLEDGE on the 1TR6 line, RELEASE on the
  // DSS1 line. After that neither line may hold a call.
  x.v.SendQ931(Tr6Message(TR6_RELEASE_ACKNOWLEDGE, 1, false));
  x.b.SendQ931(UserMessage(MT_RELEASE, cr, true));
  x.Settle();
  EXPECT_TRUE(x.v.heard.empty());
  EXPECT_TRUE(x.line.Calls().Calls().empty());
  EXPECT_TRUE(x.lineB.Calls().Calls().empty());
}

TEST_F(Tr6Call, OffersACallWithTheServiceIndicatorAndClearsIt) {
  x.b.SendQ931(UserSetup(1, "333", "222"));
  x.Settle();
  const Heard* setup = x.v.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr) << "the 1TR6 line is offered the call";
  EXPECT_TRUE(setup->broadcast);
  EXPECT_EQ(int{setup->message.pd}, int{PD_1TR6});
  const InformationElement* service = Element(setup, IE6_SERVICE_INDICATOR, 6);
  ASSERT_NE(service, nullptr) << "SETUP carries the service indicator in codeset 6";
  EXPECT_EQ(service->contents, (Bytes{0x07, 0x00}));
  EXPECT_EQ(Element(setup, IE_BEARER_CAPABILITY), nullptr) << "1TR6 has no bearer capability";
  EXPECT_EQ(Element(setup, IE_SENDING_COMPLETE), nullptr) << "1TR6 has no sending complete";
  ASSERT_NE(Element(setup, IE_CALLING_PARTY_NUMBER), nullptr);
  // UserSetup gave the number a presentation value of 0x00; here the digits follow 0x81 at once.
  EXPECT_EQ(Element(setup, IE_CALLING_PARTY_NUMBER)->contents, (Bytes{0x81, '2', '2', '2'}))
      << "1TR6 numbers have no presentation octet";
  ASSERT_TRUE(ChannelOf(setup) && ChannelOf(setup)->exclusive);
  std::uint16_t cr = setup->message.crValue;
  x.v.heard.clear();

  x.v.SendQ931(Tr6Message(MT_CONNECT, cr, true));
  x.Settle();
  ExpectAllTr6(x.v);
  EXPECT_EQ(VariantExchange::TakeCodes(x.v), Codes{MT_CONNECT_ACKNOWLEDGE});
  EXPECT_NE(x.b.Last(MT_CONNECT), nullptr) << "the caller hears the answer";

  // The DSS1 terminal placed this call under its own reference 1, so the flag is clear; the 1TR6
  // terminal uses the network's reference with the flag set.
  x.b.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 1, false), CAUSE_CALL_REJECTED));
  x.Settle();
  const Heard* disconnect = x.v.Last(MT_DISCONNECT);
  ASSERT_NE(disconnect, nullptr);
  EXPECT_EQ(int{disconnect->message.pd}, int{PD_1TR6});
  EXPECT_EQ(Element(disconnect, IE_CAUSE)->contents, (Bytes{0x80 | TR6_CAUSE_CALL_REJECTED, TR6_LOCATION_PUBLIC_NETWORK}));
  x.v.heard.clear();
  x.v.SendQ931(Tr6Message(MT_RELEASE, cr, true));
  x.Settle();
  EXPECT_EQ(VariantExchange::TakeCodes(x.v), Codes{TR6_RELEASE_ACKNOWLEDGE});
}

struct CauseCase {
  const char* number;
  std::uint8_t tr6Cause;
};

TEST_F(Tr6Call, GivesTheReasonACallFailedIn1tr6Causes) {
  const std::vector<CauseCase> cases{
      {"903", TR6_CAUSE_USER_BUSY},
      {"904", TR6_CAUSE_CALL_REJECTED},
      {"905", TR6_CAUSE_NETWORK_CONGESTION},
      {"999", TR6_CAUSE_DESTINATION_NOT_OBTAINABLE},
  };
  // Each call gets its own reference, 1 to 4, so that nothing left from one can be taken for the
  // next.
  std::uint16_t cr = 1;
  for (const auto& c : cases) {
    x.v.SendQ931(Tr6Setup(cr, c.number));
    x.Settle();
    const Heard* disconnect = x.v.Last(MT_DISCONNECT);
    ASSERT_NE(disconnect, nullptr) << "calling " << c.number;
    ASSERT_NE(Element(disconnect, IE_CAUSE), nullptr) << "calling " << c.number;
    EXPECT_EQ(Element(disconnect, IE_CAUSE)->contents,
              (Bytes{static_cast<std::uint8_t>(0x80 | c.tr6Cause), TR6_LOCATION_PUBLIC_NETWORK}))
        << "calling " << c.number;
    x.v.SendQ931(Tr6Message(MT_RELEASE, cr, false));
    x.Settle();
    EXPECT_NE(x.v.Last(TR6_RELEASE_ACKNOWLEDGE), nullptr) << "calling " << c.number;
    // Last searches the whole list, so an old message would hide a missing one in the next call.
    x.v.heard.clear();
    ++cr;
  }
}

TEST_F(Tr6Call, AnswersAnUnknownCallReferenceWithReleaseAcknowledge) {
  // No call uses reference 9. The answer comes back with the flag set, because the terminal is the
  // side that chose the reference.
  x.v.SendQ931(Tr6Message(MT_DISCONNECT, 9, false));
  x.Settle();
  const Heard* answer = x.v.Last(TR6_RELEASE_ACKNOWLEDGE);
  ASSERT_NE(answer, nullptr) << "heard " << ::testing::PrintToString(VariantExchange::TakeCodes(x.v));
  EXPECT_EQ(int{answer->message.pd}, int{PD_1TR6});
  EXPECT_TRUE(answer->message.crFlag);
  EXPECT_EQ(Element(answer, IE_CAUSE)->contents,
            (Bytes{0x80 | TR6_CAUSE_INVALID_CALL_REFERENCE, TR6_LOCATION_PUBLIC_NETWORK}));
}

TEST_F(Tr6Call, RefusesACallOfAServiceThe1tr6LineCannotBeOffered) {
  Q931Message setup = UserSetup(1, "333");
  // Index 1 is the bearer capability, because UserSetup adds it second, after the sending complete
  // element. Its first octet changes from 0x88 to 0x89.
  setup.elements[1].contents = {0x89, 0x90};  // restricted digital information
  x.b.SendQ931(setup);
  x.Settle();
  EXPECT_EQ(x.v.Last(MT_SETUP), nullptr);
  auto cause = CauseOf(x.b.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause);
  EXPECT_EQ(int{cause->value}, int{CAUSE_INCOMPATIBLE_DESTINATION});
}

TEST_F(Tr6Call, IgnoresADss1MessageOnThe1tr6Line) {
  // The same setup places a call from a DSS1 line; here it must neither be answered nor reach the
  // called line.
  x.v.SendQ931(UserSetup(1, "222"));
  x.Settle();
  EXPECT_TRUE(x.v.heard.empty()) << "heard " << ::testing::PrintToString(VariantExchange::TakeCodes(x.v));
  EXPECT_EQ(x.b.Last(MT_SETUP), nullptr);
}

TEST(Tr6OnDss1Line, IsIgnored) {
  // The reverse case, with an exchange of its own because the fixture is fixed to 1TR6.
  VariantExchange x(ProtocolVariant::Dss1);
  ASSERT_TRUE(x.ReadyBoth());
  x.v.SendQ931(Tr6Setup(1, "222"));
  x.Settle();
  EXPECT_TRUE(x.v.heard.empty());
  EXPECT_EQ(x.b.Last(MT_SETUP), nullptr);
}

}  // namespace
}  // namespace sim::network
