// Every message the builders make, sent in a LAPD I frame on a line of the
// simulated network's capture and read back by tshark's Q.931 dissector:
// the fields it finds are the ones each message was built to carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_builders.h"
#include "builders_test_support.h"
#include "call_builders.h"
#include "information_builder.h"
#include "network/network_capture.h"
#include "q931_codes.h"
#include "setup_builder.h"
#include "testsupport/capture_check.h"
#include "testsupport/hex.h"

namespace {

using namespace q931test;
using Row = std::vector<std::string>;

// The order fixes the columns: every expected row lists its 14 values in this order, so a field
// added or moved here changes all the rows.
const std::vector<std::string> kFields{
    "q931.message_type",   "q931.call_ref_flag",          "q931.call_ref",
    "q931.information_transfer_capability", "q931.channel.exclusive", "q931.channel.selection",
    "q931.calling_party_number.digits", "q931.called_party_number.digits", "q931.number_type",
    "q931.numbering_plan", "q931.keypad_facility",        "q931.cause_location",
    "q931.cause_value",    "q931.call_state"};

// tshark's hexadecimal values in decimal, each of a list; other text as it is.
std::string Decimal(const std::string& field) {
  std::string out;
  std::size_t start = 0;
  // Using <= gives an empty field one pass, so it comes back empty, and keeps an empty item after
  // a trailing comma.
  while (start <= field.size()) {
    std::size_t comma = field.find(',', start);
    if (comma == std::string::npos) comma = field.size();
    const std::string value = field.substr(start, comma - start);
    // The test on start keeps the comma after an empty first item: ",0x2" becomes ",2" and not
    // "2".
    if (!out.empty() || start != 0) out += ",";
    // Only text starting with 0x is converted, so "0x04,0x10" becomes "4,16" while a call
    // reference shown as "01" stays as it is.
    out += value.rfind("0x", 0) == 0 ? std::to_string(std::stoul(value, nullptr, 16)) : value;
    start = comma + 1;
  }
  return out;
}

struct Sent {
  std::string what;
  // A copy, since the message itself is freed before the capture is written.
  Bytes octets;
  Row expected;
};

class Q931TsharkTest : public CallFixture {
 protected:
  // Takes over the message and frees it once copied. A failing ASSERT leaves only this helper, so
  // the test goes on with the next message.
  void Keep(const std::string& what, DlMessage* message, Row expected) {
    ASSERT_NE(message, nullptr) << what;
    sent.push_back({what, MessageBytes(message), std::move(expected)});
    L3MsgFree(message);
  }
  // The builder call stands in the argument list, so it has already filled the member built when
  // this body reads it.
  void KeepBuilt(const std::string& what, USHORT result, Row expected) {
    ASSERT_EQ(result, L3_OK) << what;
    Keep(what, built, std::move(expected));
    // Keep has freed the message; without this TearDown would free it again.
    built = nullptr;
  }
  void KeepPosted(const std::string& what, Row expected) {
    std::vector<Posted> posted = TakePosted();
    ASSERT_FALSE(posted.empty()) << what;
    // Only the first posted message is compared, but the others must be freed too or the pool
    // check in TearDown fails.
    for (std::size_t i = 1; i < posted.size(); ++i) L3MsgFree(posted[i].message);
    Keep(what, posted[0].message, std::move(expected));
  }

  // Each message in an I frame from the terminal, TEI 64, N(S) counting up.
  void WriteCapture(const std::string& path) {
    sim::network::LineConfig line;
    line.name = "line 1";
    line.numbers = {"4711"};
    sim::network::NetworkCapture capture(path);
    ASSERT_TRUE(capture.Ok());
    capture.DeclareLine(line);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      Bytes frame{0x00, 0x81, static_cast<UCHAR>((i % 128) << 1), 0x00};
      frame.insert(frame.end(), sent[i].octets.begin(), sent[i].octets.end());
      capture.DFrameSeen({line, false, static_cast<sim::SimTime>(i + 1) * 1000, frame, ""});
    }
  }

  std::vector<Sent> sent;
};

TEST_F(Q931TsharkTest, DissectorReadsEveryBuiltMessageAsBuilt) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  const L3ConnectParameters full = FullConnectParameters();
  // message type, flag, reference, capability, exclusive, selection, calling, called, types, plans, keypad,
  // cause location, cause value, call state
  KeepBuilt("SETUP DSS1", L3BuildSetup(&call, full, UserUserOnly(), &built),
            {"5", "0", "01", "0,0", "0", "3", "4567890", "123", "0,2", "1,1", "", "", "", ""});
  // The protocol is read when a message is built, so it is set before each call. Here the called
  // digits 123 are expected as keypad and the called number stays empty.
  controller.DProtocol = L3_PROTOCOL_NI1;
  KeepBuilt("SETUP NI-1", L3BuildSetup(&call, full, {}, &built),
            {"5", "0", "01", "0,0", "0", "3", "4567890", "", "4", "1", "123", "", "", ""});
  controller.DProtocol = L3_PROTOCOL_DMS100;
  KeepBuilt("SETUP DMS-100", L3BuildSetup(&call, full, {}, &built),
            {"5", "0", "01", "0,0", "0", "3", "4567890", "123", "0,0", "1,0", "", "", "", ""});
  controller.DProtocol = L3_PROTOCOL_G3_PBX;
  line.SpidProperty = 0x2;
  KeepBuilt("SETUP G3 voice", L3BuildSetup(&call, full, {}, &built),
            {"5", "0", "01", "0,0", "0", "3", "", "", "", "", "123", "", "", ""});
  // Back to DSS1, since the messages from here on are expected in that form.
  controller.DProtocol = L3_PROTOCOL_DSS1;
  // 0x81 is reference 1 with the flag bit set, which the dissector shows in two columns as "1" and
  // "01".
  call.callReference = 0x81;
  call.bChannel = 1;
  KeepBuilt("ALERTING", L3BuildAlerting(&call, FacilityAndUserUser(), &built),
            {"1", "1", "01", "", "1", "1", "", "", "", "", "", "", "", ""});
  KeepBuilt("CONNECT", L3BuildConnect(&call, FullResponse(), FacilityAndUserUser(), &built),
            {"7", "1", "01", "0", "1", "1", "", "", "0", "1", "", "", "", ""});
  call.callState = 10;
  KeepBuilt("DISCONNECT", L3BuildDisconnect(&call, 31, {}, &built),
            {"69", "1", "01", "", "", "", "", "", "", "", "", "0", "31", ""});
  L3SendRelease(&call, 16);
  KeepPosted("RELEASE", {"77", "1", "01", "", "", "", "", "", "", "", "", "0", "16", ""});
  // Takes link and reference directly and not from the call, so this row shows reference 5 with
  // the flag clear.
  L3SendReleaseComplete(kLink, 0x05, 81);
  KeepPosted("RELEASE COMPLETE", {"90", "0", "05", "", "", "", "", "", "", "", "", "0", "81", ""});
  L3SendStatus(kLink, 0x81, 30, 10);
  KeepPosted("STATUS", {"125", "1", "01", "", "", "", "", "", "", "", "", "0", "30", "10"});
  L3SendSetupAck(&call);
  KeepPosted("SETUP ACKNOWLEDGE", {"13", "1", "01", "", "1", "1", "", "", "", "", "", "", "", ""});
  // A RESTART for channel 2: 0x8A is 0x88 | 2. The acknowledgement is expected to name that
  // channel and to carry reference 0 with the flag set. The parsed message must stay alive because
  // the descriptor points into it.
  const Parsed restart = Parse({0x08, 0x01, 0x00, 0x46, 0x18, 0x01, 0x8A, 0x79, 0x01, 0x80}, 1);
  L3SendRestartAck(kLink, &restart.descriptor);
  KeepPosted("RESTART ACKNOWLEDGE", {"78", "1", "00", "", "1", "2", "", "", "", "", "", "", "", ""});
  call.callReference = 0x01;
  call.callState = 2;
  // The first octet holds type and plan, both 0 here, so only "56" is expected as digits.
  const Bytes digits{0x80, '5', '6'};
  ASSERT_EQ(L3InfoRequest(&call, Ref(digits), {}), L3_OK);
  KeepPosted("INFORMATION", {"123", "0", "01", "", "", "", "", "56", "0", "0", "", "", "", ""});

  testsupport::CaptureFile capture;
  WriteCapture(capture.Path());
  const std::vector<Row> rows = capture.Fields(kFields, "q931");
  // Must hold before the loop, which pairs row i with message i and would otherwise compare the
  // wrong ones.
  ASSERT_EQ(rows.size(), sent.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row normalised;
    for (const std::string& field : rows[i]) normalised.push_back(Decimal(field));
    EXPECT_EQ(::testing::PrintToString(normalised), ::testing::PrintToString(sent[i].expected))
        << sent[i].what << ": " << testsupport::Hex(sent[i].octets);
  }
  // Matching fields are not enough: the capture check must also have no problem to report.
  EXPECT_EQ(capture.Problems(), std::vector<std::string>{});
}

}  // namespace
