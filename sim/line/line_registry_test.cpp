// Lines read from the machine's registry: every value from a REGEDIT4 text,
// and the faulty texts refused with the line and the value.
#include "line_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ntctl/machine_registry.h"
#include "testsupport/regedit4_text.h"

namespace sim::line {
namespace {

class LineRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ntctl::ClearMachineRegistry(); }
  void TearDown() override { ntctl::ClearMachineRegistry(); }

  static void Load(const std::string& lines) {
    const registry::LoadResult result = ntctl::LoadMachineRegistry("REGEDIT4\n\n" + lines);
    ASSERT_TRUE(result.ok) << "fixture line " << result.line << ": " << result.message;
  }

  static std::string MultiString(const std::string& name, const std::vector<std::string>& entries) {
    return "\"" + name + "\"=" + testsupport::MultiSzValue(entries) + "\n";
  }

  static std::string Key(const std::string& name) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Lines\\" + name + "]\n";
  }
};

TEST_F(LineRegistryTest, ReadsEveryValueAndOrdersLinesByNumber) {
  Load(Key("10") + "\"Variant\"=\"ni-1\"\n" + MultiString("Numbers", {"5550100", "5550101"}) +
       MultiString("SPIDs", {"0155501000", "0155501010"}) + "\n" + Key("2") + MultiString("Numbers", {"4711"}) +
       "\"PointToPoint\"=dword:00000001\n\n" + Key("3") + "\n");
  const std::vector<PlacedLine> lines = ReadLinePlacement();
  ASSERT_EQ(lines.size(), 3u);

  EXPECT_EQ(lines[0].number, 2u);
  EXPECT_EQ(lines[0].config.numbers, (std::vector<std::string>{"4711"}));
  EXPECT_TRUE(lines[0].config.pointToPoint);
  EXPECT_EQ(lines[0].config.variant, network::ProtocolVariant::Dss1);

  EXPECT_EQ(lines[1].number, 3u);
  EXPECT_TRUE(lines[1].config.numbers.empty());
  EXPECT_FALSE(lines[1].config.pointToPoint);

  EXPECT_EQ(lines[2].number, 10u);
  EXPECT_EQ(lines[2].config.variant, network::ProtocolVariant::Ni1);
  ASSERT_EQ(lines[2].config.spids.size(), 2u);
  EXPECT_EQ(lines[2].config.spids[1].spid, "0155501010");
  EXPECT_EQ(lines[2].config.spids[1].number, "5550101") << "the second SPID serves the second number";
  EXPECT_EQ(lines[2].config.spids[1].tid, 2);
  EXPECT_EQ(lines[2].config.spids[1].answer, network::SpidSetting::Answer::Accept);
}

TEST_F(LineRegistryTest, NoLinesKeyPlacesNoLines) { EXPECT_TRUE(ReadLinePlacement().empty()); }

TEST_F(LineRegistryTest, RefusesFaultyValuesNamingLineAndValue) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    ntctl::ClearMachineRegistry();
    Load(Key("1") + c.values + "\n");
    try {
      ReadLinePlacement();
      ADD_FAILURE() << "accepted; wanted \"" << c.message << "\"";
    } catch (const std::invalid_argument& fault) {
      EXPECT_EQ(std::string(fault.what()), c.message);
    }
  }
}

TEST_F(LineRegistryTest, GivesEachSpidItsAnswer) {
  Load(Key("1") + "\"Variant\"=\"DMS-100\"\n" + MultiString("SPIDs", {"01", "02", "03", "04"}) +
       MultiString("SpidAnswers", {"accept", "REJECT", "repeat", "ignore"}));
  using Answer = network::SpidSetting::Answer;
  const std::vector<PlacedLine> lines = ReadLinePlacement();
  ASSERT_EQ(lines.size(), 1u);
  std::vector<Answer> answers;
  for (const network::SpidSetting& spid : lines[0].config.spids) answers.push_back(spid.answer);
  EXPECT_EQ(answers, (std::vector<Answer>{Answer::Accept, Answer::Reject, Answer::Repeat, Answer::Ignore}));
}

TEST_F(LineRegistryTest, ReadsFarEndsByNumber) {
  Load("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\FarEnds]\n\"100\"=\"echo\"\n\"101\"=\"Hold\"\n"
       "\"102\"=\"ring\"\n\"103\"=\"busy\"\n\"104\"=\"congestion\"\n\"105\"=\"reject 21\"\n");
  using Kind = network::FarEndScript::Kind;
  const std::vector<PlacedFarEnd> farEnds = ReadFarEndPlacement();
  ASSERT_EQ(farEnds.size(), 6u);
  const Kind kinds[] = {Kind::AnswerAndEcho, Kind::AnswerAndHold, Kind::RingNoAnswer,
                        Kind::Busy,          Kind::Congestion,    Kind::Reject};
  for (std::size_t i = 0; i < farEnds.size(); ++i) {
    EXPECT_EQ(farEnds[i].number, std::to_string(100 + i));
    EXPECT_EQ(farEnds[i].script.kind, kinds[i]) << farEnds[i].number;
  }
  EXPECT_EQ(farEnds[5].script.cause, 21);
}

TEST_F(LineRegistryTest, RefusesFaultyFarEnds) {
  const struct {
    std::string value;
    const char* message;
  } cases[] = {
      {"\"1x\"=\"echo\"", "far end 1x: is not digits only"},
      {"\"100\"=dword:00000001", "far end 100: is not REG_SZ"},
      {"\"100\"=\"sing\"", "far end 100: \"sing\" is no far end"},
      {"\"100\"=\"reject 0\"", "far end 100: rejects with \"0\", not a cause from 1 to 127"},
      {"\"100\"=\"reject 128\"", "far end 100: rejects with \"128\", not a cause from 1 to 127"},
      {"\"100\"=\"reject x\"", "far end 100: rejects with \"x\", not a cause from 1 to 127"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ntctl::ClearMachineRegistry();
    Load("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\FarEnds]\n" + c.value + "\n");
    try {
      ReadFarEndPlacement();
      ADD_FAILURE() << "accepted; wanted \"" << c.message << "\"";
    } catch (const std::invalid_argument& fault) {
      EXPECT_EQ(std::string(fault.what()), c.message);
    }
  }
}

TEST_F(LineRegistryTest, RefusesLineKeysThatAreNoNumber) {
  const struct {
    std::string keys;
    const char* message;
  } cases[] = {
      {Key("first"), "line key \"first\" is not a decimal number"},
      {Key("1") + "\n" + Key("01"), "line 1 has a second key for number 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ntctl::ClearMachineRegistry();
    Load(c.keys);
    try {
      ReadLinePlacement();
      ADD_FAILURE() << "accepted; wanted \"" << c.message << "\"";
    } catch (const std::invalid_argument& fault) {
      EXPECT_EQ(std::string(fault.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace sim::line
