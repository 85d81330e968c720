// What the network sends beside the call procedures, end to end on an
// active call: STATUS ENQUIRY, messages for call references nobody knows,
// the longest element a frame can carry and a length that runs past the
// message. Each is answered as the protocol asks and the call goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/row_name.h"

namespace {

using namespace endtoend;
using sim::network::NetworkCall;
using testsupport::CapiBytes;
using testsupport::CapiWord;
using testsupport::PartyNumber;
using Octets = std::vector<std::uint8_t>;

constexpr std::uint8_t UNKNOWN_REFERENCE = 0x55;
constexpr std::uint32_t INFO_MASK_USER_USER = 1u << 3;
// A frame's longest information field as the line takes it whole: 255
// octets, so 249 octets of contents after the header and the element's
// identifier and length.
constexpr std::size_t LONGEST_CONTENTS = 249;

// USER INFORMATION on `reference` whose user-user element holds `contents`
// and says it holds `claimed` octets.
Octets UserInformation(std::uint8_t reference, std::size_t contents, std::size_t claimed) {
  Octets message{0x08, 0x01, reference, 0x20, 0x7E, static_cast<std::uint8_t>(claimed), 0x04};
  message.insert(message.end(), contents - 1, 'A');
  return message;
}

struct InjectedCase {
  std::string name;
  // The message, given the reference octet of the line's call.
  std::function<Octets(std::uint8_t)> message;
  std::vector<std::string> answers;  // by the line, "type cause call-state"
  std::vector<std::uint16_t> infoInds;  // info numbers the application heard
  std::uint16_t infoLength = 0;         // of the first INFO_IND's element
  bool malformed = false;               // tshark takes the injected frame as malformed
};

class FromTheNetwork : public EndToEndCalls, public ::testing::WithParamInterface<InjectedCase> {};

TEST_P(FromTheNetwork, IsAnsweredAndTheCallGoesOn) {
  const InjectedCase& c = GetParam();
  BootedMachine machine;
  AddFarEnd(machine, {.kind = Kind::AnswerAndHold});
  std::vector<CapiBytes> infoInds;
  {
    Caller app("caller");
    app.Listen(0, INFO_MASK_USER_USER);
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    const std::uint8_t reference = NetworkReference(machine, NetworkCall::Origin::User);
    ASSERT_NE(reference, 0);
    SendFromNetwork(machine, c.message(reference));
    for (std::size_t i = 0; i < c.infoInds.size(); ++i) {
      if (std::optional<CapiBytes> ind = app.Next(CAPI_INFO_IND)) infoInds.push_back(*ind);
    }
    app.ExpectSilence(500 * MS);
    app.Disconnect();
    app.Expect(CAPI_DISCONNECT_IND, OWN_CLEARING, 3 * SECOND);
  }
  machine.Shutdown();
  std::vector<std::uint16_t> heard;
  for (const CapiBytes& ind : infoInds) heard.push_back(CapiWord(ind, 12));
  EXPECT_EQ(heard, c.infoInds);
  if (c.infoLength != 0 && !infoInds.empty()) {
    ASSERT_GT(infoInds[0].size(), 14u);
    EXPECT_EQ(infoInds[0][14], c.infoLength) << "the element whole";
    EXPECT_EQ(infoInds[0].size(), 15u + c.infoLength);
  }
  std::vector<std::string> sent;
  for (const Row& row : machine.Capture().Fields({"q931.message_type", "q931.cause_value", "q931.call_state"},
                                                 "q931 && frame.packet_flags_direction == 1")) {
    sent.push_back(row[0] + " " + row[1] + " " + row[2]);
  }
  std::vector<std::string> expected{"0x05  "};
  expected.insert(expected.end(), c.answers.begin(), c.answers.end());
  expected.insert(expected.end(), {"0x45 16 ", "0x5a 16 "});
  EXPECT_EQ(sent, expected) << "the call is cleared as usual afterwards";
  const std::vector<std::string> problems = machine.Capture().Problems();
  EXPECT_EQ(problems.size(), c.malformed ? 1u : 0u) << ::testing::PrintToString(problems);
}

INSTANTIATE_TEST_SUITE_P(
    OnAnActiveCall, FromTheNetwork,
    ::testing::Values(
        InjectedCase{"StatusEnquiry",
                     [](std::uint8_t reference) { return Octets{0x08, 0x01, reference, 0x75}; },
                     {"0x7d 30 0x0a"}, {}, 0, false},
        InjectedCase{"StatusEnquiryOfAnUnknownCall",
                     [](std::uint8_t) { return Octets{0x08, 0x01, UNKNOWN_REFERENCE, 0x75}; },
                     {"0x5a 81 "}, {}, 0, false},
        InjectedCase{"DisconnectOfAnUnknownCall",
                     [](std::uint8_t) { return Octets{0x08, 0x01, UNKNOWN_REFERENCE, 0x45, 0x08, 0x02, 0x80, 0x90}; },
                     {"0x5a 81 "}, {}, 0, false},
        InjectedCase{"LongestElement",
                     [](std::uint8_t reference) { return UserInformation(reference, LONGEST_CONTENTS, LONGEST_CONTENTS); },
                     {}, {0x7E}, LONGEST_CONTENTS, false},
        // The element that runs past the end is not read: the message lacks its mandatory element.
        InjectedCase{"LengthPastTheMessage",
                     [](std::uint8_t reference) { return UserInformation(reference, 2, 16); },
                     {"0x7d 96 0x0a"}, {}, 0, true}),
    testsupport::RowName());

}  // namespace
