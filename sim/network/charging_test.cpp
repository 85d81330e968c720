// Display texts and charges of a call the line's user places, as the far
// end or the line configures them: each charging form during the call and
// at its end, units counted per interval in virtual time, and tshark's
// reading of them (the advice-of-charge operations with tshark decoding
// facilities as the European standard writes them).
#include "charging_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ber_writer.h"
#include "capture_types.h"
#include "line_fixture.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using Bytes = std::vector<std::uint8_t>;

constexpr SimTime INTERVAL = 10 * kSecond;
constexpr std::uint32_t UNITS = 2;
// The time from the SETUP to the far end's answer, when the first units are charged.
constexpr SimTime ANSWERED = FarEndScript::ALERT_DELAY + FarEndScript::ANSWER_DELAY;

// One charging form with what the terminal must hear. The carrier message is not listed, since the
// test asks ChargingMessageType for it.
struct ChargingCase {
  const char* name;
  ChargingForm form;
  std::uint8_t codeset;
  std::uint8_t element;
  std::string during;     // the element's contents with 2 units, as hex
  std::string atEnd;      // with 6 units, in the RELEASE
  std::string tsharkField;  // what tshark shows of the charges in order, during then at the end
  std::string tsharkShows;
};

// Lets a row spell a display as readable text while the comparison is made on hex, as for the
// other elements.
std::string Hex(const std::string& text) { return testsupport::Hex(Bytes(text.begin(), text.end())); }

const ChargingCase CHARGING_CASES[] = {
    {"display in marks", ChargingForm::DisplayMarks, 0, IE_DISPLAY, Hex("DM 0.24"), Hex("DM 0.72"),
     "q931.display_information", "DM 0.24,DM 0.48,DM 0.72,DM 0.72"},
    {"display in francs", ChargingForm::DisplayFrancs, 0, IE_DISPLAY, Hex("FR. 0.02"), Hex("FR. 0.06"),
     "q931.display_information", "FR. 0.02,FR. 0.04,FR. 0.06,FR. 0.06"},
    {"display of N40 units", ChargingForm::DisplayN40, 0, IE_DISPLAY, Hex("N40*2"), Hex("N40*6"),
     "q931.display_information", "N40*2,N40*4,N40*6,N40*6"},
    {"codeset 5 charging element", ChargingForm::Codeset5, 5, IE5_CHARGING_INFORMATION, "C4 02 00 00", "C4 06 00 00",
     "q931.data", "c4020000,c4040000,c4060000,c4060000"},
    {"advice of charge in units", ChargingForm::AocUnits, 0, IE_FACILITY,
     "91 A1 12 02 01 01 02 01 22 30 0A A1 05 30 03 02 01 02 82 01 00",
     "91 A1 11 02 01 02 02 01 24 30 09 30 07 A1 05 30 03 02 01 06", "isdn-sup.recordedNumberOfUnits", "2,4,6,6"},
    {"advice of charge in currency", ChargingForm::AocCurrency, 0, IE_FACILITY,
     "91 A1 1A 02 01 01 02 01 21 30 12 A1 0D 81 03 45 55 52 A2 06 81 01 18 82 01 01 82 01 00",
     "91 A1 19 02 01 02 02 01 23 30 11 30 0F A1 0D 81 03 45 55 52 A2 06 81 01 48 82 01 01",
     "isdn-sup.currencyAmount", "24,48,72,72"},
};

// The price per unit and the currency keep their defaults, and the expected values rest on those:
// the marks row shows 2 units as 0.24, which is 12 hundredths each.
CallInformation Charged(ChargingForm form) {
  CallInformation information;
  information.charging = form;
  information.interval = INTERVAL;
  information.unitsPerInterval = UNITS;
  return information;
}

class Charging : public LineFixture, public ::testing::WithParamInterface<ChargingCase> {
 protected:
  // Collects the element's contents from the messages of one type that the terminal heard, in
  // order of arrival. Messages of that type without the element are passed over, so the size of
  // the result counts charges and not messages.
  std::vector<std::string> Charges(std::uint16_t type) const {
    std::vector<std::string> out;
    for (const Heard& heard : t.heard)
      if (heard.message.type == type)
        if (const InformationElement* e = heard.message.Find(GetParam().element, GetParam().codeset))
          out.push_back(testsupport::Hex(e->contents));
    return out;
  }
};

// With 2 units per 10 s interval, the running total is 2 on answer, 4 after ten seconds and 6
// after twenty. The call is cleared just after the third charge, so the total in the RELEASE is 6
// as well.
TEST_P(Charging, CountsUnitsPerIntervalAndTellsTheTotalAtTheEnd) {
  const ChargingCase& c = GetParam();
  FarEndScript script{FarEndScript::Kind::AnswerAndHold, 0};
  script.information = Charged(c.form);
  exchange.AddFarEnd("901", script);
  Ready(t);
  t.SendQ931(UserSetup(1, "901"));
  std::uint16_t carrier = ChargingMessageType(c.form);
  // Charged when answered, and again at the start of each interval.
  Run(ANSWERED + 1 * kMillisecond);
  EXPECT_EQ(Charges(carrier).size(), 1u) << "charged on answer";
  // The clock was 1 ms past the answer, so this stops 1 ms short of the second interval.
  Run(INTERVAL - 2 * kMillisecond);
  EXPECT_EQ(Charges(carrier).size(), 1u) << "not before the interval is over";
  // Crosses two interval starts in one run, at 10 s and at 20 s after the answer, and ends 1 ms
  // past the second; hence three charges in all.
  Run(INTERVAL + 2 * kMillisecond);
  std::vector<std::string> during = Charges(carrier);
  ASSERT_EQ(during.size(), 3u);
  EXPECT_EQ(during.front(), c.during);
  t.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 1, false), CAUSE_NORMAL_CLEARING));
  Settle();
  std::vector<std::string> atEnd = Charges(MT_RELEASE);
  // Comparing the whole vector also checks that the total is told exactly once.
  EXPECT_EQ(atEnd, std::vector<std::string>{c.atEnd}) << "the total goes in the RELEASE";

  if (!testsupport::TsharkAvailable()) return;
  // The order of the -e options fixes the columns read below: the two problem markers, the info
  // text for the failure message, then the charge field of the row.
  std::vector<std::string> command{"-o", "q932.facility_encoding:Dissect facility as ETSI", "-T", "fields",
                                   "-e", "_ws.malformed", "-e", "_ws.expert.severity", "-e", "_ws.col.Info",
                                   "-e", c.tsharkField};
  std::string shown;
  std::istringstream rows(testsupport::Tshark(file.Path(), command));
  for (std::string row; std::getline(rows, row);) {
    std::vector<std::string> fields;
    std::istringstream split(row);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // getline yields no field after a trailing tab, so a frame without charges splits into fewer
    // than four. Padding with empty strings keeps the indexing below in range.
    fields.resize(4);
    EXPECT_FALSE(testsupport::CaptureFile::IsProblem(fields[0], fields[1])) << "tshark finds fault with " << fields[2];
    // Frames without a charge add nothing, so the joined text holds just the charges in capture
    // order. The last value appears twice, as in "2,4,6,6": once from the third interval and once
    // from the RELEASE.
    if (!fields[3].empty()) shown += (shown.empty() ? "" : ",") + fields[3];
  }
  EXPECT_EQ(shown, c.tsharkShows) << "tshark's reading of the charges";
}

INSTANTIATE_TEST_SUITE_P(Network, Charging, ::testing::ValuesIn(CHARGING_CASES), testsupport::RowName{});

// Looks for the recorded units as one run of octets, tags and lengths included, so that a
// different but equally valid BER encoding would fail.
TEST(ChargingUnits, TheAdviceOfChargeUnitsCarryTheOctetsTerminalsLookFor) {
  // 127 is the largest count that fits one content octet; 128 would be written as 02 02 00 80 and
  // change the lengths 05 and 03 in the pattern.
  for (std::uint32_t units : {0u, 1u, 5u, 127u}) {
    Q931Message message = MakeMessage(MT_FACILITY, 1, true);
    AddCharging(message, Charged(ChargingForm::AocUnits), units, false);
    Bytes contents = message.Find(IE_FACILITY)->contents;
    Bytes pattern{0xA1, 0x05, 0x30, 0x03, 0x02, 0x01, static_cast<std::uint8_t>(units)};
    EXPECT_NE(std::search(contents.begin(), contents.end(), pattern.begin(), pattern.end()), contents.end())
        << units << " units: " << testsupport::Hex(contents);
  }
}

// The values sit at the edges where the length changes. 128 needs a leading 00, or its top bit
// would make it negative, and -129 is the first negative number that one octet cannot hold. A
// context tag replaces the INTEGER tag 02 and leaves the rest of the encoding alone.
TEST(BerWriter, WritesIntegersInTheFewestOctetsAndLongLengths) {
  EXPECT_EQ(testsupport::Hex(ber::Integer(0)), "02 01 00");
  EXPECT_EQ(testsupport::Hex(ber::Integer(127)), "02 01 7F");
  EXPECT_EQ(testsupport::Hex(ber::Integer(128)), "02 02 00 80");
  EXPECT_EQ(testsupport::Hex(ber::Integer(-1)), "02 01 FF");
  EXPECT_EQ(testsupport::Hex(ber::Integer(-129)), "02 02 FF 7F");
  EXPECT_EQ(testsupport::Hex(ber::Integer(16777215, ber::Context(1))), "81 04 00 FF FF FF");
  // From 128 octets on, the length takes the long form: 81 says that one length octet follows, and
  // C8 is 200. With the tag, that makes three octets before the 200 of contents.
  Bytes long200 = ber::Tlv(ber::SEQUENCE, Bytes(200, 0x00));
  EXPECT_EQ(testsupport::Hex(Bytes(long200.begin(), long200.begin() + 3)), "30 81 C8");
  EXPECT_EQ(long200.size(), 203u);
}

class Displays : public LineFixture {};

// Each of the four texts belongs to one message of the call's life. Charging stays at its default,
// and the exact comparison at the end shows that no charge text joins them.
TEST_F(Displays, GoInAlertingConnectInformationAndDisconnect) {
  CallInformation information;
  information.alertingDisplay = "ringing";
  information.connectDisplay = "answered";
  information.informationDisplay = "welcome";
  information.disconnectDisplay = "goodbye";
  FarEndScript script{FarEndScript::Kind::AnswerAndHold, 0};
  script.information = information;
  // The far end clears the call itself, so that the terminal hears a DISCONNECT to carry the last
  // text.
  script.clearAfter = 5 * kSecond;
  exchange.AddFarEnd("901", script);
  Ready(t);
  t.SendQ931(UserSetup(1, "901"));
  Run(6 * kSecond);
  std::vector<std::string> shown;
  // The message type is not filtered, so a display in some other message would show up in the list
  // and fail the comparison.
  for (const Heard& heard : t.heard)
    if (const InformationElement* display = heard.message.Find(IE_DISPLAY))
      shown.push_back(std::string(MessageTypeName(heard.message.type)) + ": " +
                      std::string(display->contents.begin(), display->contents.end()));
  EXPECT_EQ(shown, (std::vector<std::string>{"ALERTING: ringing", "CONNECT: answered", "INFORMATION: welcome",
                                             "DISCONNECT: goodbye"}));
  if (!testsupport::TsharkAvailable()) return;
  EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  std::vector<std::string> seen;
  // The field serves as the display filter too, so frames without a display give no row.
  for (const auto& row : file.Fields({"q931.display_information"}, "q931.display_information"))
    seen.push_back(row[0]);
  EXPECT_EQ(seen, (std::vector<std::string>{"ringing", "answered", "welcome", "goodbye"}));
}

// The far end is added with no information of its own, so the charge heard can only come from the
// line's configuration. The line needs that configuration when it is added, which is why the test
// builds its own exchange, bus and terminal.
TEST(LineCharging, ServesFarEndsWithoutSettingsOfTheirOwn) {
  ManualScheduler scheduler2;
  Exchange exchange2{scheduler2};
  LineConfig config = LineA();
  config.information = Charged(ChargingForm::DisplayFrancs);
  LinePort& charged = exchange2.AddLine(config);
  exchange2.AddFarEnd("901", {FarEndScript::Kind::AnswerAndHold, 0});
  TestBus bus2{scheduler2, charged};
  TestTerminal& caller = bus2.AddTerminal();
  // The steps build on each other: layer 1, then a TEI, then the data link, and only then a SETUP.
  // The clock has to move after each request for the answer to arrive.
  charged.Layer1Activated();
  caller.RequestTei();
  scheduler2.AdvanceBy(1 * kMillisecond);
  caller.Establish();
  scheduler2.AdvanceBy(1 * kMillisecond);
  caller.SendQ931(UserSetup(1, "901"));
  // Long enough for the far end to alert and answer but well inside the first 10 s interval, so
  // only the charge for the first 2 units has been sent.
  scheduler2.AdvanceBy(1 * kSecond);
  const Heard* information = caller.Last(MT_INFORMATION);
  ASSERT_NE(information, nullptr);
  const InformationElement* display = information->message.Find(IE_DISPLAY);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(std::string(display->contents.begin(), display->contents.end()), "FR. 0.02");
}

}  // namespace
}  // namespace sim::network
