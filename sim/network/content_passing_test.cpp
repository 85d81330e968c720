// What the exchange carries from caller to callee and back: the caller's
// compatibility, subaddress and user-user elements in the offered SETUP,
// user-user in CONNECT and DISCONNECT, a far end's progress indicators in
// the message its script names, and the kind of channel identification a
// line asks for. Byte for byte, in the capture as tshark reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "line_fixture.h"
#include "network_capture.h"
#include "testsupport/capture_check.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using Bytes = std::vector<std::uint8_t>;

// The octets of the frames tshark selects with `filter`, each frame as upper-case hex.
std::vector<std::string> FramesOnTheWire(const testsupport::CaptureFile& file, const std::string& filter) {
  // Rebuilds each frame from tshark's hex dump, in which a blank line ends a frame and a long
  // frame runs over several lines.
  std::vector<std::string> frames;
  std::istringstream dump(testsupport::Tshark(file.Path(), {"-Y", filter, "-x"}));
  std::string frame;
  for (std::string line; std::getline(dump, line);) {
    if (line.empty()) {
      // Several blank lines in a row add no empty frames.
      if (!frame.empty()) frames.push_back(frame);
      frame.clear();
      continue;
    }
    if (line.size() < 6) continue;
    // Takes the hex columns only: after a four-digit offset and two spaces come up to 16 octets of
    // three characters each. The text column beyond them is cut off, or its characters could be
    // read as octets.
    std::istringstream octets(line.substr(6, 16 * 3));
    for (std::string octet; octets >> octet;) frame += (frame.empty() ? "" : " ") + octet;
  }
  // The dump may end without a blank line, and then the last frame is still pending.
  if (!frame.empty()) frames.push_back(frame);
  // The dump is in lower case, while ElementHex gives upper case with single spaces; both must
  // agree for the text search in Carries.
  for (auto& f : frames)
    for (auto& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return frames;
}

// Puts the identifier and a one-octet length before the contents, as the element stands in the
// message. Searching for all three finds an element with a wrong length or identifier out.
std::string ElementHex(std::uint8_t id, const Bytes& contents) {
  Bytes element{id, static_cast<std::uint8_t>(contents.size())};
  element.insert(element.end(), contents.begin(), contents.end());
  return testsupport::Hex(element);
}

class ContentExchange : public ExchangeFixture {
 protected:
  // The capture is attached before the base fixture sets itself up, so that it already observes
  // what happens on the exchange there.
  void SetUp() override {
    exchange.AddObserver(&capture);
    ExchangeFixture::SetUp();
  }
  // The frames the network sent line B with message `type`, read by tshark.
  std::vector<std::string> ToLineB(std::uint16_t type) const {
    // The same message type can also pass on the other line or come from the terminal. The
    // interface and the outbound direction leave only what the network itself sent to B.
    return FramesOnTheWire(file, "frame.interface_name == \"B (222)\" && frame.packet_flags_direction == 2 && "
                                 "q931.message_type == " + std::to_string(type));
  }
  std::vector<std::string> ToLineA(std::uint16_t type) const {
    return FramesOnTheWire(file, "frame.interface_name == \"A (111 112)\" && frame.packet_flags_direction == 2 && "
                                 "q931.message_type == " + std::to_string(type));
  }
  // Requires exactly one frame, so a message sent twice fails even if both copies carry the
  // element.
  static bool Carries(const std::vector<std::string>& frames, const std::string& element) {
    return frames.size() == 1 && frames.front().find(element) != std::string::npos;
  }

  // Declared before the capture, which takes its path on construction; members are built in this
  // order.
  testsupport::CaptureFile file;
  NetworkCapture capture{file.Path()};
};

struct ContentCase {
  const char* name;
  std::uint8_t id;
  Bytes contents;
};

// The contents are arbitrary to the exchange, which is to hand them on unchanged; each row is sent
// in a call of its own.
const ContentCase CONTENTS[] = {
    {"calling party subaddress", IE_CALLING_PARTY_SUBADDRESS, {0x80, 0x50, '4', '2'}},
    {"called party subaddress", IE_CALLED_PARTY_SUBADDRESS, {0x80, 0x50, '1', '7'}},
    {"low layer compatibility", IE_LOW_LAYER_COMPATIBILITY, {0x88, 0x90, 0x21, 0x8F}},
    {"high layer compatibility", IE_HIGH_LAYER_COMPATIBILITY, {0x91, 0x84}},
    {"user-user", IE_USER_USER, {0x04, 'h', 'e', 'l', 'l', 'o'}},
};

class PassedToCallee : public ContentExchange, public ::testing::WithParamInterface<ContentCase> {};

// Checks the element twice: as the called terminal parsed it, and as octets in the captured frame.
// The second check does not depend on the simulator's own decoder.
TEST_P(PassedToCallee, ReachesTheOfferedSetupByteForByte) {
  const ContentCase& c = GetParam();
  Q931Message setup = UserSetup(1, "222");
  AddInOrder(setup, {0, c.id, c.contents});
  a.SendQ931(setup);
  Settle();
  const Heard* offered = b.Last(MT_SETUP);
  ASSERT_NE(offered, nullptr);
  const InformationElement* element = offered->message.Find(c.id);
  ASSERT_NE(element, nullptr) << "the offered SETUP lacks it";
  EXPECT_EQ(testsupport::Hex(element->contents), testsupport::Hex(c.contents));
  if (!testsupport::TsharkAvailable()) return;
  EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  EXPECT_TRUE(Carries(ToLineB(MT_SETUP), ElementHex(c.id, c.contents)))
      << ElementHex(c.id, c.contents) << " not in " << ::testing::PrintToString(ToLineB(MT_SETUP));
}

INSTANTIATE_TEST_SUITE_P(Network, PassedToCallee, ::testing::ValuesIn(CONTENTS), testsupport::RowName{});

TEST_F(ContentExchange, CarriesUserUserBackInConnectAndDisconnect) {
  const Bytes answer{0x04, 'y', 'e', 's'}, farewell{0x04, 'b', 'y', 'e'};
  Dial(a, "222");
  // Line B's call has its own call reference, so the callee's answers take theirs from the SETUP
  // it was offered and not from the caller's 1.
  std::uint16_t cr = b.Last(MT_SETUP)->message.crValue;
  b.SendQ931(UserMessage(MT_CONNECT, cr, true).Add(IE_USER_USER, answer));
  Settle();
  b.SendQ931(WithCause(UserMessage(MT_DISCONNECT, cr, true), CAUSE_NORMAL_CLEARING).Add(IE_USER_USER, farewell));
  Settle();
  // Both messages are checked after the call is over; as their types differ, Last still finds each
  // one.
  for (auto [type, contents] : {std::pair{MT_CONNECT, answer}, std::pair{MT_DISCONNECT, farewell}}) {
    const Heard* heard = a.Last(type);
    ASSERT_NE(heard, nullptr) << MessageTypeName(type);
    const InformationElement* element = heard->message.Find(IE_USER_USER);
    ASSERT_NE(element, nullptr) << MessageTypeName(type) << " without user-user";
    EXPECT_EQ(element->contents, contents) << MessageTypeName(type);
    if (testsupport::TsharkAvailable()) {
      EXPECT_TRUE(Carries(ToLineA(type), ElementHex(IE_USER_USER, contents))) << MessageTypeName(type);
    }
  }
  if (testsupport::TsharkAvailable()) {
    EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  }
}

// Pairs the script's setting with the one message type in which the caller may then find progress
// indicators.
struct ProgressCase {
  const char* name;
  FarEndScript::ProgressIn in;
  std::uint16_t carrier;
};

const ProgressCase PROGRESS[] = {
    {"in progress messages", FarEndScript::ProgressIn::Progress, MT_PROGRESS},
    {"in call proceeding", FarEndScript::ProgressIn::Proceeding, MT_CALL_PROCEEDING},
    {"in alerting", FarEndScript::ProgressIn::Alerting, MT_ALERTING},
};

class FarEndProgress : public ContentExchange, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(FarEndProgress, ArrivesInTheMessageItsScriptNames) {
  const ProgressCase& c = GetParam();
  // A far end that rings without answering leaves the call in the stage where all three carrier
  // messages occur.
  FarEndScript script{FarEndScript::Kind::RingNoAnswer, 0};
  script.progress = {PROGRESS_NOT_END_TO_END_ISDN, PROGRESS_IN_BAND_INFORMATION};
  script.progressIn = c.in;
  exchange.AddFarEnd("910", script);
  Dial(a, "910");
  scheduler.AdvanceBy(1 * kSecond);
  std::vector<std::uint8_t> carried;
  for (const Heard& heard : a.heard) {
    auto descriptions = ProgressDescriptionsOf(heard.message);
    if (!descriptions.empty()) {
      // An indicator in a message other than the one named fails here, even if the list of
      // descriptions comes out right.
      EXPECT_EQ(heard.message.type, c.carrier) << MessageTypeName(heard.message.type);
    }
    // Gathered over all messages, so the comparison holds whether the two descriptions share one
    // message or come in two, provided they keep the script's order.
    carried.insert(carried.end(), descriptions.begin(), descriptions.end());
  }
  EXPECT_EQ(carried, script.progress);
  if (!testsupport::TsharkAvailable()) return;
  EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  std::vector<std::string> seen;
  for (const auto& row : file.Fields({"q931.progress_indicator.description"},
                                     "q931.message_type == " + std::to_string(c.carrier)))
    if (!row[0].empty()) seen.push_back(row[0]);
  std::string joined;
  // tshark joins several values of one frame with commas itself, so the same separator gives
  // "0x01,0x08" for one frame with both and for two frames with one each.
  for (const auto& s : seen) joined += (joined.empty() ? "" : ",") + s;
  EXPECT_EQ(joined, "0x01,0x08") << "tshark's progress descriptions in " << MessageTypeName(c.carrier);
}

INSTANTIATE_TEST_SUITE_P(Network, FarEndProgress, ::testing::ValuesIn(PROGRESS), testsupport::RowName{});

// Here the indicator comes from a real called terminal instead of a script. Only the descriptions
// are compared, so the location the caller sees is left open.
TEST_F(ContentExchange, PassesTheCalleesAlertingProgressToTheCaller) {
  Dial(a, "222");
  std::uint16_t cr = b.Last(MT_SETUP)->message.crValue;
  b.SendQ931(UserMessage(MT_ALERTING, cr, true)
                 .Add(IE_PROGRESS_INDICATOR, EncodeProgressIndicator(LOCATION_USER, PROGRESS_IN_BAND_INFORMATION)));
  Settle();
  const Heard* alerting = a.Last(MT_ALERTING);
  ASSERT_NE(alerting, nullptr);
  EXPECT_EQ(ProgressDescriptionsOf(alerting->message), std::vector<std::uint8_t>{PROGRESS_IN_BAND_INFORMATION});
}

// A caller on line A and a called line B whose SETUPs name a preferred channel.
TEST(OfferedChannel, APreferredChannelLetsTheTerminalChooseTheOther) {
  ManualScheduler scheduler;
  Exchange exchange{scheduler};
  LineConfig callerConfig = LineA(), calledConfig = LineA();
  // Both configurations start as copies of line A; the called line needs its own name and number,
  // or "222" would not lead to it.
  calledConfig.name = "B";
  calledConfig.numbers = {"222"};
  LinePort& lineA = exchange.AddLine(callerConfig);
  calledConfig.offeredChannel = OfferedChannel::Preferred;
  LinePort& lineB = exchange.AddLine(calledConfig);
  TestBus busA{scheduler, lineA}, busB{scheduler, lineB};
  TestTerminal& a = busA.AddTerminal();
  TestTerminal& b = busB.AddTerminal();
  lineA.Layer1Activated();
  lineB.Layer1Activated();
  // A terminal needs its TEI before it can establish the link, and the clock must advance between
  // the two for the network's answer to come in.
  for (TestTerminal* t : {&a, &b}) {
    t->RequestTei();
    scheduler.AdvanceBy(1 * kMillisecond);
    t->Establish();
    scheduler.AdvanceBy(1 * kMillisecond);
  }
  a.SendQ931(UserSetup(1, "222"));
  scheduler.AdvanceBy(1 * kMillisecond);
  const Heard* setup = b.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr);
  // The preferred and the exclusive form of B1 differ in one bit: 0x81 here, where an exclusive
  // offer would be 0x89.
  EXPECT_EQ(setup->message.Find(IE_CHANNEL_IDENTIFICATION)->contents, Bytes{0x81}) << "B1, preferred";
  // The CONNECT names B2 although B1 was offered, which a terminal may do only because the offer
  // was not exclusive.
  b.SendQ931(UserMessage(MT_CONNECT, setup->message.crValue, true)
                 .Add(IE_CHANNEL_IDENTIFICATION, EncodeChannelIdentification({true, false, 2})));
  scheduler.AdvanceBy(1 * kMillisecond);
  // The call must have moved and not merely taken a second channel: B1 is free again and B2 is in
  // use.
  EXPECT_FALSE(lineB.Calls().ChannelBusy(1));
  EXPECT_TRUE(lineB.Calls().ChannelBusy(2));
  // Line A's channel is chosen independently of line B's, so it is read from the answer to the
  // caller.
  std::uint8_t channelA = ChannelOf(a.Last(MT_CALL_PROCEEDING))->selection;
  lineA.BChannel(channelA).FromTerminal(Bytes{'o', 'k'});
  Bytes out(8);
  // Cut down to the number of octets delivered, so that the comparison checks the amount as well
  // as the values.
  out.resize(lineB.BChannel(2).ToTerminal(out));
  EXPECT_EQ(out, (Bytes{'o', 'k'})) << "the call's octets follow it to B2";
}

}  // namespace
}  // namespace sim::network
