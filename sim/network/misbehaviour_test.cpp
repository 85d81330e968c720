// The network's misbehaviours, each armed on a line and met by the message
// it names: what the terminal hears, byte for byte, and what tshark makes
// of the capture.
#include "misbehaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "line_fixture.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

// Each row is played the same way: `armed` is set on the line, the terminal dials, and the first
// message of type `heardType` is checked. `heardType` therefore has to be the type that `armed`
// names. For 111 that message belongs to the call offered back to the line, for 902 and 903 to the
// terminal's own call.
struct MisbehaviourCase {
  const char* name;
  ArmedMisbehaviour armed;
  const char* dialled;  // 111 is the line itself, 902 rings, 903 is busy
  std::uint16_t heardType;
  // Checks the misbehaving message and what the terminal heard after it.
  std::function<void(const Q931Message&, const std::vector<Heard>& after)> check;
  // tshark's length of this element in the message (-1: absent); 0: not asked.
  std::uint8_t wireElement;
  // Counts the contents alone, without the identifier and length octets: a channel identification
  // holding just 0x83 has length 1.
  int wireLength;
};

// A missing element gives two octets EE EE instead of nothing. No row expects that size or those
// contents, so absence fails the check, and back() may still be called on the result.
std::vector<std::uint8_t> ContentsOf(const Q931Message& message, std::uint8_t id) {
  const InformationElement* element = message.Find(id);
  return element ? element->contents : std::vector<std::uint8_t>{0xEE, 0xEE};
}

// "4,24" gives "4" and "24", and an empty list gives no pieces. An empty piece between two commas
// is kept, so positions in two lists still match.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < list.size();) {
    // find() returns npos, the largest value, when no comma is left; min() turns that into the end
    // of the list, and the next start then lies past it and ends the loop.
    std::size_t comma = std::min(list.find(',', start), list.size());
    out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

const MisbehaviourCase MISBEHAVIOUR_CASES[] = {
    {"setup without channel identification", {Misbehaviour::NoChannelIdentification, MT_SETUP}, "111", MT_SETUP,
     [](const Q931Message& m, const auto&) {
       EXPECT_EQ(m.Find(IE_CHANNEL_IDENTIFICATION), nullptr);
       EXPECT_NE(m.Find(IE_BEARER_CAPABILITY), nullptr) << "only the channel is left out";
     },
     IE_CHANNEL_IDENTIFICATION, -1},
    {"setup naming any channel", {Misbehaviour::AnyChannel, MT_SETUP}, "111", MT_SETUP,
     [](const Q931Message& m, const auto&) { EXPECT_EQ(ContentsOf(m, IE_CHANNEL_IDENTIFICATION), (std::vector<std::uint8_t>{0x83})); },
     IE_CHANNEL_IDENTIFICATION, 1},
    {"alerting on an unknown call reference", {Misbehaviour::UnknownCallReference, MT_ALERTING}, "902",
     MT_ALERTING,
     [](const Q931Message& m, const auto&) {
       // The terminal placed its call with reference 1, so another value is unknown to it. The
       // flag still marks a message to the side that placed the call: only the value is wrong.
       EXPECT_NE(m.crValue, 1) << "the call's own reference";
       EXPECT_TRUE(m.crFlag);
     },
     0, 0},
    {"connect after the offered setup", {Misbehaviour::ConnectInWrongState, MT_SETUP}, "111", MT_SETUP,
     [](const Q931Message& m, const std::vector<Heard>& after) {
       // front() on an empty vector is undefined, so the check has to stop here.
       ASSERT_FALSE(after.empty()) << "nothing followed the SETUP";
       EXPECT_EQ(after.front().message.type, MT_CONNECT);
       // Reference and flag equal to those of the SETUP show that the CONNECT belongs to the
       // offered call and merely comes at the wrong time.
       EXPECT_EQ(after.front().message.crValue, m.crValue);
       EXPECT_EQ(after.front().message.crFlag, m.crFlag);
     },
     0, 0},
    {"call proceeding with an unknown mandatory element", {Misbehaviour::UnknownMandatoryElement, MT_CALL_PROCEEDING},
     "902", MT_CALL_PROCEEDING,
     [](const Q931Message& m, const auto&) {
       ASSERT_FALSE(m.elements.empty());
       EXPECT_EQ(m.elements.front().id, IE_UNKNOWN_MANDATORY) << "elements stay in ascending order";
       EXPECT_EQ(m.elements.front().contents, (std::vector<std::uint8_t>{0x80}));
     },
     IE_UNKNOWN_MANDATORY, 1},
    {"channel identification too long", {Misbehaviour::ElementTooLong, MT_CALL_PROCEEDING, IE_CHANNEL_IDENTIFICATION},
     "902", MT_CALL_PROCEEDING,
     [](const Q931Message& m, const auto&) { EXPECT_EQ(ContentsOf(m, IE_CHANNEL_IDENTIFICATION).size(), 5u); },
     IE_CHANNEL_IDENTIFICATION, 5},
    {"called number too long", {Misbehaviour::ElementTooLong, MT_SETUP, IE_CALLED_PARTY_NUMBER}, "111", MT_SETUP,
     [](const Q931Message& m, const auto&) {
       std::vector<std::uint8_t> contents = ContentsOf(m, IE_CALLED_PARTY_NUMBER);
       EXPECT_EQ(contents.size(), 22u);
       // The dialled 111 ends in 1, so padding with some other digit or octet would show here.
       EXPECT_EQ(contents.back(), '1') << "the number grows by its last digit";
     },
     IE_CALLED_PARTY_NUMBER, 22},
    {"cause too short", {Misbehaviour::ElementTooShort, MT_DISCONNECT, IE_CAUSE}, "903", MT_DISCONNECT,
     [](const Q931Message& m, const auto&) { EXPECT_EQ(ContentsOf(m, IE_CAUSE).size(), 1u); },
     IE_CAUSE, 1},
};

class Misbehaving : public LineFixture, public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(Misbehaving, SendsTheMessageAsAsked) {
  const MisbehaviourCase& c = GetParam();
  exchange.AddFarEnd("902", {FarEndScript::Kind::RingNoAnswer, 0});
  exchange.AddFarEnd("903", {FarEndScript::Kind::Busy, 0});
  Ready(t);
  // Armed before the SETUP goes out, because the message it names may follow at once.
  line.Calls().Arm(c.armed);
  t.SendQ931(UserSetup(1, c.dialled));
  Run(1 * kSecond);
  EXPECT_FALSE(line.Calls().Armed()) << "the misbehaviour never met its message";
  // The first message of the type is taken; later ones only reach the check through `after`, which
  // is empty when nothing followed.
  auto heard = std::find_if(t.heard.begin(), t.heard.end(), [&](const Heard& h) { return h.message.type == c.heardType; });
  ASSERT_NE(heard, t.heard.end()) << "no " << MessageTypeName(c.heardType) << " heard";
  c.check(heard->message, std::vector<Heard>(heard + 1, t.heard.end()));

  // Without tshark the row rests on the checks above alone.
  if (!testsupport::TsharkAvailable()) return;
  EXPECT_EQ(file.Problems(), std::vector<std::string>{}) << "tshark finds these frames faulty";
  if (c.wireElement == 0) return;
  char filter[80];
  // The terminal's own SETUP has the same type as the one offered to it, so the type alone would
  // not single out the message it heard; the direction does.
  std::snprintf(filter, sizeof filter, "q931.message_type == 0x%02x && frame.packet_flags_direction == 2", unsigned{c.heardType});
  auto rows = file.Fields({"q931.information_element", "q931.information_element_len"}, filter);
  ASSERT_FALSE(rows.empty()) << "tshark shows no " << MessageTypeName(c.heardType);
  // Position i in both lists is the same element: ids "4,24" with lengths "3,1" give element 24
  // the length 1.
  std::vector<std::string> ids = Split(rows.front()[0]), lengths = Split(rows.front()[1]);
  // Stays -1 when no id matches, which is what a row expecting an absent element compares with.
  int length = -1;
  for (std::size_t i = 0; i < ids.size() && i < lengths.size(); ++i)
    if (std::stoi(ids[i]) == c.wireElement) length = std::stoi(lengths[i]);
  EXPECT_EQ(length, c.wireLength) << "tshark's elements " << rows.front()[0] << " of lengths " << rows.front()[1];
}

INSTANTIATE_TEST_SUITE_P(Network, Misbehaving, ::testing::ValuesIn(MISBEHAVIOUR_CASES), testsupport::RowName{});

// Sends the same SETUP twice under reference 1. The first leaves no message and no call behind,
// the second is handled normally, so one arming spoils one SETUP.
TEST_F(LineFixture, IgnoresOneSetupAndAnswersItsRepetition) {
  exchange.AddFarEnd("902", {FarEndScript::Kind::RingNoAnswer, 0});
  Ready(t);
  line.Calls().Arm({Misbehaviour::IgnoreSetup});
  t.SendQ931(UserSetup(1, "902"));
  Run(4 * kSecond);
  EXPECT_EQ(t.TakeTypes(), std::vector<std::string>{}) << "the SETUP went unanswered, so T303 runs out";
  // A call kept under reference 1 would receive the repeated SETUP itself, and no new call would
  // start.
  EXPECT_TRUE(line.Calls().Calls().empty());
  t.SendQ931(UserSetup(1, "902"));
  Run(1 * kSecond);
  EXPECT_EQ(t.TakeTypes(), (std::vector<std::string>{"CALL PROCEEDING", "ALERTING"}));
}

}  // namespace
}  // namespace sim::network
