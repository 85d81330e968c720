// Lines read from the machine's registry: every value from a REGEDIT4 text
// into the setting it names, and the faulty texts refused with the line and
// the value.
#include "line_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry_test_support.h"

namespace sim::line {
namespace {

using namespace sim::line::testing;

// The machine registry is state of the whole process, so each test loads its own text and the
// fixture clears the registry afterwards; otherwise keys from one test could show up in the next.
class LineRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { ntctl::ClearMachineRegistry(); }

  static PlacedLine One(const std::string& values) {
    LoadRegistry(LineKey("1") + values);
    std::vector<PlacedLine> lines = ReadLinePlacement();
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void. The
    // test goes on after a failure, so the return below must not index an empty vector.
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? PlacedLine{} : lines[0];
  }
};

// The keys are written as 10, 2, 3 and expected as 2, 3, 10. An order by text would put 10 first,
// so this tells numeric sorting apart from both the file's order and the names' order.
TEST_F(LineRegistryTest, ReadsNumbersVariantsAndSpidsAndOrdersLinesByNumber) {
  LoadRegistry(LineKey("10") + "\"Variant\"=\"ni-1\"\n" + MultiString("Numbers", {"5550100", "5550101"}) +
               MultiString("SPIDs", {"0155501000", "0155501010"}) + "\n" + LineKey("2") +
               MultiString("Numbers", {"4711"}) + "\"PointToPoint\"=dword:00000001\n\n" + LineKey("3") + "\n");
  const std::vector<PlacedLine> lines = ReadLinePlacement();
  // Fatal, since the checks below index the first three elements.
  ASSERT_EQ(lines.size(), 3u);

  EXPECT_EQ(lines[0].number, 2u);
  EXPECT_EQ(lines[0].config.name, "line 2");
  EXPECT_EQ(lines[0].config.numbers, (std::vector<std::string>{"4711"}));
  EXPECT_TRUE(lines[0].config.pointToPoint);
  EXPECT_EQ(lines[0].config.variant, network::ProtocolVariant::Dss1);

  EXPECT_EQ(lines[1].number, 3u);
  // A key without values still places a line; it merely has no numbers and is multipoint.
  EXPECT_TRUE(lines[1].config.numbers.empty());
  EXPECT_FALSE(lines[1].config.pointToPoint);

  EXPECT_EQ(lines[2].number, 10u);
  EXPECT_EQ(lines[2].config.variant, network::ProtocolVariant::Ni1);
  // Fatal for the same reason as above: spids[1] must exist before it is looked at.
  ASSERT_EQ(lines[2].config.spids.size(), 2u);
  EXPECT_EQ(lines[2].config.spids[1].spid, "0155501010");
  // The second entry is checked because the first could pass by accident: a loop that gave every
  // SPID numbers[0] would still be right for index 0.
  EXPECT_EQ(lines[2].config.spids[1].number, "5550101") << "the second SPID serves the second number";
  EXPECT_EQ(lines[2].config.spids[1].tid, 2);
  // No SpidAnswers value is present, so the answer comes from the default of SpidSetting.
  EXPECT_EQ(lines[2].config.spids[1].answer, network::SpidSetting::Answer::Accept);
}

TEST_F(LineRegistryTest, NoLinesKeyPlacesNoLines) {
  // Cleared here as well, so the result does not depend on what ran before. With no key at all,
  // OpenKey reports NotFound and the list is empty.
  ntctl::ClearMachineRegistry();
  EXPECT_TRUE(ReadLinePlacement().empty());
}

// Undoes the multiplication by kMillisecond, so that a time can be compared with the number
// written in the registry: Dword("T200", 250) must come back as "250".
std::string Ms(SimTime time) { return std::to_string(time / kMillisecond); }

// Each value lands in the setting it names; a line without it keeps the default.
TEST_F(LineRegistryTest, ReadsEveryNetworkSettingIntoItsPlace) {
  using Setting = std::function<std::string(const PlacedLine&)>;
  // One row per value: the registry text, a function that picks the setting out of the line, and
  // what it shows with and without the text. The two expectations differ in every row, so a value
  // that is ignored, or stored in another field, leaves the default behind and fails.
  const struct {
    std::string value;
    // Turns the setting into text, so that numbers, flags, enumerators and strings share one table
    // and a failure prints both sides readably.
    Setting setting;
    std::string given, byDefault;
  } cases[] = {
      {MultiString("FixedTEIs", {"0", "5", "63"}),
       [](const PlacedLine& l) {
         // to_string promotes the small integer to int, so TEI 5 prints as "5" and not as a
         // control character. A space follows every entry, the last one included, hence the
         // trailing space in the expected text.
         std::string out;
         for (auto tei : l.config.fixedTeis) out += std::to_string(tei) + " ";
         return out;
       },
       "0 5 63 ", ""},
      {Dword("T200", 250), [](const PlacedLine& l) { return Ms(l.config.signalling.t200); }, "250", "1000"},
      {Dword("N200", 7), [](const PlacedLine& l) { return std::to_string(l.config.signalling.n200); }, "7", "3"},
      {Dword("T203", 5000), [](const PlacedLine& l) { return Ms(l.config.signalling.t203); }, "5000", "10000"},
      {Dword("K", 7), [](const PlacedLine& l) { return std::to_string(l.config.signalling.k); }, "7", "1"},
      {Dword("PacketT200", 400), [](const PlacedLine& l) { return Ms(l.config.packet.t200); }, "400", "1000"},
      {Dword("PacketN200", 2), [](const PlacedLine& l) { return std::to_string(l.config.packet.n200); }, "2", "3"},
      {Dword("PacketT203", 700), [](const PlacedLine& l) { return Ms(l.config.packet.t203); }, "700", "10000"},
      {Dword("PacketK", 7), [](const PlacedLine& l) { return std::to_string(l.config.packet.k); }, "7", "3"},
      {Dword("T301", 5000), [](const PlacedLine& l) { return Ms(l.config.timers.t301); }, "5000", "180000"},
      {Dword("T303", 1500), [](const PlacedLine& l) { return Ms(l.config.timers.t303); }, "1500", "4000"},
      {Dword("T305", 2000), [](const PlacedLine& l) { return Ms(l.config.timers.t305); }, "2000", "30000"},
      {Dword("T308", 900), [](const PlacedLine& l) { return Ms(l.config.timers.t308); }, "900", "4000"},
      {Dword("T309", 1234), [](const PlacedLine& l) { return Ms(l.config.timers.t309); }, "1234", "90000"},
      {Dword("T310", 600), [](const PlacedLine& l) { return Ms(l.config.timers.t310); }, "600", "10000"},
      {Dword("T302", 7000), [](const PlacedLine& l) { return Ms(l.config.timers.t302); }, "7000", "15000"},
      {Dword("T316", 5000), [](const PlacedLine& l) { return Ms(l.config.timers.t316); }, "5000", "120000"},
      {Dword("T322", 800), [](const PlacedLine& l) { return Ms(l.config.timers.t322); }, "800", "4000"},
      {Dword("LineLossHold", 3000), [](const PlacedLine& l) { return Ms(l.config.timers.lineLossHold); }, "3000", "0"},
      {Dword("OverlapSending", 1), [](const PlacedLine& l) { return std::to_string(l.config.overlapSending.enabled); },
       "1", "0"},
      {Dword("NumberLength", 7),
       [](const PlacedLine& l) { return std::to_string(l.config.overlapSending.numberLength); }, "7", "0"},
      {Dword("PointToPoint", 1) + Dword("OverlapReceiving", 3),
       [](const PlacedLine& l) { return std::to_string(l.config.overlapReceiving.firstDigits); }, "3", "0"},
      {Dword("RestartInterval", 600000), [](const PlacedLine& l) { return Ms(l.config.restartInterval); }, "600000", "0"},
      {Sz("OfferedChannel", "Preferred"),
       [](const PlacedLine& l) { return std::to_string(static_cast<int>(l.config.offeredChannel)); },
       std::to_string(static_cast<int>(network::OfferedChannel::Preferred)),
       std::to_string(static_cast<int>(network::OfferedChannel::Exclusive))},
      {Sz("CallInformation", "charging aoc-units units 2"),
       [](const PlacedLine& l) {
         // Two fields are joined because one text sets both: the charging form and the units. The
         // expected default is no charging, with 1 unit per interval.
         return std::to_string(static_cast<int>(l.config.information.charging)) + " " +
                std::to_string(l.config.information.unitsPerInterval);
       },
       std::to_string(static_cast<int>(network::ChargingForm::AocUnits)) + " 2",
       std::to_string(static_cast<int>(network::ChargingForm::None)) + " 1"},
      {Sz("TerminalActivation", "Resync"),
       [](const PlacedLine& l) { return std::to_string(static_cast<int>(l.layer1.terminalActivation)); },
       std::to_string(static_cast<int>(ActivationSequence::Resync)), std::to_string(static_cast<int>(ActivationSequence::Direct))},
      {Sz("NetworkActivation", "silent"),
       [](const PlacedLine& l) { return std::to_string(static_cast<int>(l.layer1.networkActivation)); },
       std::to_string(static_cast<int>(ActivationSequence::Silent)), std::to_string(static_cast<int>(ActivationSequence::Full))},
      {Sz("Deactivation", "abrupt"),
       [](const PlacedLine& l) { return std::to_string(static_cast<int>(l.layer1.deactivation)); },
       std::to_string(static_cast<int>(DeactivationSequence::Abrupt)),
       std::to_string(static_cast<int>(DeactivationSequence::Announced))},
      {Sz("FramingLossEnd", "deactivate"),
       [](const PlacedLine& l) { return std::to_string(static_cast<int>(l.layer1.framingLossEnd)); },
       std::to_string(static_cast<int>(FramingLossEnd::Deactivate)), std::to_string(static_cast<int>(FramingLossEnd::Regain))},
      {Dword("SignalStep", 5), [](const PlacedLine& l) { return Ms(l.layer1.signalStep); }, "5", "2"},
      {Dword("FramingLossTime", 300), [](const PlacedLine& l) { return Ms(l.layer1.framingLossTime); }, "300", "100"},
      {Dword("IdleDeactivation", 30000), [](const PlacedLine& l) { return Ms(l.config.idleDeactivation); }, "30000", "0"},
      {Sz("B1Capture", "LAPB"), [](const PlacedLine& l) { return std::string(network::CaptureTypeOf(l.config.bCapture[0]).word); },
       "lapb", "hdlc"},
      {Sz("B2Capture", "none"), [](const PlacedLine& l) { return std::string(network::CaptureTypeOf(l.config.bCapture[1]).word); },
       "none", "hdlc"},
      {MultiString("Faults", {"mute", "drop to-network frame 2", "b2 drop to-terminal frame 1"}),
       [](const PlacedLine& l) {
         // The three entries land in three different places: "mute" in the flag, the to-network
         // drop among the D-channel faults and the b2 drop among the B-channel faults. "1 1 1"
         // therefore also shows that a later entry does not displace an earlier one.
         return std::to_string(l.config.faults.muteLapd) + " " + std::to_string(l.config.faults.dChannel.size()) + " " +
                std::to_string(l.config.faults.bChannel.size());
       },
       "1 1 1", "0 0 0"},
      {Sz("NetworkSocket", "/run/sorvant/line1"), [](const PlacedLine& l) { return l.networkSocket.value_or("in-process"); },
       "/run/sorvant/line1", "in-process"},
      {Dword("PacketHandler", 1), [](const PlacedLine& l) { return std::to_string(l.config.packetLayer.enabled); },
       "1", "0"},
      {Sz("DteAddress", "262001234"), [](const PlacedLine& l) { return l.config.packetLayer.dteAddress; }, "262001234",
       ""},
      {Dword("PacketChannels", 2), [](const PlacedLine& l) { return std::to_string(l.config.packetLayer.channels); },
       "2", "8"},
      {Dword("PacketWindow", 7), [](const PlacedLine& l) { return std::to_string(l.config.packetLayer.window); }, "7",
       "2"},
  };
  for (const auto& c : cases) {
    // The loop goes on after a failed row, so the trace is what tells which registry text a
    // failure belongs to.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.setting(One(c.value)), c.given);
    // A second load replaces the first, so nothing of c.value is left. PointToPoint 0 is only
    // there to give the key a value; it equals the default and none of the settings in the table
    // shows it.
    EXPECT_EQ(c.setting(One(Dword("PointToPoint", 0))), c.byDefault);
  }
}

TEST_F(LineRegistryTest, RefusesFaultyValuesNamingLineAndValue) {
  // Each row is a text with one fault and the whole message expected for it, which pins the line,
  // the value and the reason together. The number rows sit just outside a limit, such as 9 and
  // 60001 for T200's 10 to 60000, so a bound that is off by one shows up. The rows with two or
  // three values concern faults that need company: a variant for its SPIDs, or a pair that
  // excludes each other.
  const struct {
    std::string values;
    const char* message;
  } cases[] = {
      {"\"Numbers\"=\"4711\"", "line 1: Numbers is not REG_MULTI_SZ"},
      {MultiString("Numbers", {"47a1"}), "line 1: Numbers entry \"47a1\" is not digits only"},
      {"\"Variant\"=dword:00000001", "line 1: Variant is not REG_SZ"},
      {"\"Variant\"=\"QSIG\"", "line 1: Variant \"QSIG\" is no protocol variant"},
      {"\"PointToPoint\"=dword:00000002", "line 1: PointToPoint is 2, not 0 or 1"},
      {"\"PointToPoint\"=hex(4):01", "line 1: PointToPoint holds 1 bytes, not 4"},
      {"\"PointToPoint\"=\"1\"", "line 1: PointToPoint is not REG_DWORD"},
      {MultiString("SPIDs", {"0155501000"}), "line 1: SPIDs given for variant DSS1, which initialises no terminal"},
      {"\"Variant\"=\"DMS-100\"\n" + MultiString("SPIDs", {"01-555"}), "line 1: SPIDs entry \"01-555\" is not digits only"},
      {"\"Number\"=dword:00000001", "line 1: Number is no line value"},
      {"\"Variant\"=\"NI-1\"\n" + MultiString("SPIDs", {"0155501000"}) + MultiString("SpidAnswers", {"maybe"}),
       "line 1: SpidAnswers entry \"maybe\" is no SPID answer"},
      {"\"Variant\"=\"NI-1\"\n" + MultiString("SPIDs", {"0155501000"}) + MultiString("SpidAnswers", {"accept", "reject"}),
       "line 1: SpidAnswers has 2 entries for 1 SPIDs"},
      {MultiString("FixedTEIs", {"64"}), "line 1: FixedTEIs entry \"64\" is no TEI from 0 to 63"},
      {MultiString("FixedTEIs", {"x"}), "line 1: FixedTEIs entry \"x\" is no TEI from 0 to 63"},
      {MultiString("FixedTEIs", {"100"}), "line 1: FixedTEIs entry \"100\" is no TEI from 0 to 63"},
      {Dword("PointToPoint", 1) + MultiString("FixedTEIs", {"3"}),
       "line 1: FixedTEIs given for a point-to-point line, whose one terminal has TEI 0"},
      {Dword("T200", 9), "line 1: T200 is 9, not from 10 to 60000"},
      {Sz("DteAddress", "26200123412345678"), "line 1: DteAddress \"26200123412345678\" is not 1 to 15 digits"},
      {Sz("DteAddress", "12A"), "line 1: DteAddress \"12A\" is not 1 to 15 digits"},
      {Dword("PacketWindow", 8), "line 1: PacketWindow is 8, not from 1 to 7"},
      {Dword("T200", 60001), "line 1: T200 is 60001, not from 10 to 60000"},
      {Dword("N200", 0), "line 1: N200 is 0, not from 1 to 20"},
      {Dword("T203", 99), "line 1: T203 is 99, not from 100 to 3600000"},
      {Dword("K", 128), "line 1: K is 128, not from 1 to 127"},
      {Dword("PacketT200", 0), "line 1: PacketT200 is 0, not from 10 to 60000"},
      {Dword("PacketN200", 21), "line 1: PacketN200 is 21, not from 1 to 20"},
      {Dword("PacketT203", 3600001), "line 1: PacketT203 is 3600001, not from 100 to 3600000"},
      {Dword("PacketK", 0), "line 1: PacketK is 0, not from 1 to 127"},
      {Dword("T301", 0), "line 1: T301 is 0, not from 1 to 3600000"},
      {Dword("T303", 3600001), "line 1: T303 is 3600001, not from 1 to 3600000"},
      {Dword("T305", 0), "line 1: T305 is 0, not from 1 to 3600000"},
      {Dword("T308", 0), "line 1: T308 is 0, not from 1 to 3600000"},
      {Dword("T309", 0), "line 1: T309 is 0, not from 1 to 3600000"},
      {Sz("T310", "10"), "line 1: T310 is not REG_DWORD"},
      {Dword("T322", 0), "line 1: T322 is 0, not from 1 to 3600000"},
      {Dword("NumberLength", 31), "line 1: NumberLength is 31, not from 1 to 30"},
      {Dword("OverlapReceiving", 2), "line 1: OverlapReceiving given for a multipoint line, which gets its numbers en bloc"},
      {Sz("OfferedChannel", "any"), "line 1: OfferedChannel \"any\" is no offered channel"},
      {Sz("CallInformation", "charging euro"), "line 1: CallInformation charging \"euro\" is no charging form"},
      {Sz("TerminalActivation", "slow"), "line 1: TerminalActivation \"slow\" is no activation"},
      {Dword("NetworkActivation", 1), "line 1: NetworkActivation is not REG_SZ"},
      {Sz("Deactivation", "gentle"), "line 1: Deactivation \"gentle\" is no deactivation"},
      {Sz("FramingLossEnd", "retry"), "line 1: FramingLossEnd \"retry\" is no end of a framing loss"},
      {Dword("SignalStep", 0), "line 1: SignalStep is 0, not from 1 to 1000"},
      {Dword("FramingLossTime", 60001), "line 1: FramingLossTime is 60001, not from 1 to 60000"},
      {Dword("IdleDeactivation", 86400001), "line 1: IdleDeactivation is 86400001, not from 0 to 86400000"},
      {Sz("B1Capture", "x25"), "line 1: B1Capture \"x25\" is no capture kind"},
      {MultiString("B2Capture", {"lapb"}), "line 1: B2Capture is not REG_SZ"},
      {MultiString("Faults", {"mute", "drop sideways frame 1"}),
       "line 1: Faults entry \"drop sideways frame 1\" \"sideways\" is no direction (to-terminal or to-network)"},
      {Sz("Faults", "mute"), "line 1: Faults is not REG_MULTI_SZ"},
      {Sz("NetworkSocket", ""), "line 1: NetworkSocket names no file"},
      {Sz("NetworkSocket", std::string(108, 's')), "line 1: NetworkSocket is longer than 107 characters"},
      {Dword("NetworkSocket", 1), "line 1: NetworkSocket is not REG_SZ"},
  };
  // A fresh load for every row keeps a refused value from one row out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    // Some rows end without a line break, such as the plain Numbers and Variant texts; the one
    // added here ends their last value properly and is a mere blank line for the others.
    LoadRegistry(LineKey("1") + c.values + "\n");
    // Passed as a lambda, so that the reading happens inside the helper, which expects it to be
    // refused with exactly this message.
    ExpectRefused([] { ReadLinePlacement(); }, c.message);
  }
}

TEST_F(LineRegistryTest, GivesEachSpidItsAnswer) {
  // DMS-100 matters here: under the default variant the SPIDs themselves would be refused before
  // an answer was looked at. There are no numbers, which is allowed, and one word is in capitals
  // to show that case is ignored.
  LoadRegistry(LineKey("1") + "\"Variant\"=\"DMS-100\"\n" + MultiString("SPIDs", {"01", "02", "03", "04"}) +
               MultiString("SpidAnswers", {"accept", "REJECT", "repeat", "ignore"}));
  using Answer = network::SpidSetting::Answer;
  const std::vector<PlacedLine> lines = ReadLinePlacement();
  // Stops the test before lines[0] is read from an empty vector.
  ASSERT_EQ(lines.size(), 1u);
  std::vector<Answer> answers;
  // Reduced to the answers alone, so that a single comparison checks their count, their order and
  // the mapping of each word.
  for (const network::SpidSetting& spid : lines[0].config.spids) answers.push_back(spid.answer);
  EXPECT_EQ(answers, (std::vector<Answer>{Answer::Accept, Answer::Reject, Answer::Repeat, Answer::Ignore}));
}

TEST_F(LineRegistryTest, RefusesLineKeysThatAreNoNumber) {
  // The first two rows fail on the key's name: one is no number, the other repeats a number in
  // another spelling. The message names the key that is enumerated second, here "1" after "01". In
  // the third row 256 is a good line number; it is refused only together with the socket, as the
  // first number above the limit of 255.
  const struct {
    std::string keys;
    const char* message;
  } cases[] = {
      {LineKey("first"), "line key \"first\" is not a decimal number"},
      {LineKey("1") + "\n" + LineKey("01"), "line 1 has a second key for number 1"},
      {LineKey("256") + Sz("NetworkSocket", "line.sock"), "line 256: NetworkSocket given for a line whose number is above 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The rows carry their own key headers, unlike the tests above, because here the headers are
    // what is being tested.
    LoadRegistry(c.keys);
    ExpectRefused([] { ReadLinePlacement(); }, c.message);
  }
}

TEST_F(LineRegistryTest, ReadsTheCaptureFileTheSimulationAsksFor) {
  // The capture value belongs to the parent of the Lines key, so no line has to exist for it to be
  // read.
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation]\n";
  // A relative path comes back exactly as written; nothing is resolved or checked on disk. An
  // empty optional would not compare equal to the text.
  LoadRegistry(key + Sz("Capture", "captures/lines.pcapng"));
  EXPECT_EQ(ReadCapturePath(), "captures/lines.pcapng");
  // The key exists but the value does not, which is the second of the two ways to get no path. The
  // check also relies on a load replacing the registry: a Capture left from above would be found.
  LoadRegistry(key);
  EXPECT_EQ(ReadCapturePath(), std::nullopt);
  // An empty path is a faulty value and not a way to switch the capture off; it throws where a
  // missing value gives nullopt.
  LoadRegistry(key + Sz("Capture", ""));
  ExpectRefused([] { ReadCapturePath(); }, "simulation: Capture names no file");
  // The value is found whatever its type, so a number gets as far as the reader, which refuses it
  // there instead of treating it as missing.
  LoadRegistry(key + Dword("Capture", 1));
  ExpectRefused([] { ReadCapturePath(); }, "simulation: Capture is not REG_SZ");
}

}  // namespace
}  // namespace sim::line
