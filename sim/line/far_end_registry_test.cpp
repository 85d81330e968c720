// Far ends read from the machine's registry: each kind with its options,
// and the faulty texts refused with the number and what is wrong.
#include "far_end_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_test_support.h"

namespace sim::line {
namespace {

using namespace sim::line::testing;
using Kind = network::FarEndScript::Kind;

// The tests append their value lines to this key header, so each LoadRegistry text is complete in
// itself.
const std::string kFarEnds = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\FarEnds]\n";

// The registry read by ReadFarEndPlacement belongs to the whole process, so it is cleared after
// each test to keep one test's far ends out of the next.
class FarEndRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { ntctl::ClearMachineRegistry(); }
};

TEST_F(FarEndRegistryTest, ReadsFarEndsByNumber) {
  // "Hold" has a capital on purpose: the kind words are compared without regard to case.
  LoadRegistry(kFarEnds + "\"100\"=\"echo\"\n\"101\"=\"Hold\"\n\"102\"=\"ring\"\n\"103\"=\"busy\"\n"
                          "\"104\"=\"congestion\"\n\"105\"=\"reject 21\"\n");
  const std::vector<PlacedFarEnd> farEnds = ReadFarEndPlacement();
  ASSERT_EQ(farEnds.size(), 6u);
  const Kind kinds[] = {Kind::AnswerAndEcho, Kind::AnswerAndHold, Kind::RingNoAnswer,
                        Kind::Busy,          Kind::Congestion,    Kind::Reject};
  for (std::size_t i = 0; i < farEnds.size(); ++i) {
    // Also fixes the order of the result: the values come back in the order 100 to 105, which the
    // kinds array relies on.
    EXPECT_EQ(farEnds[i].number, std::to_string(100 + i));
    EXPECT_EQ(farEnds[i].script.kind, kinds[i]) << farEnds[i].number;
  }
  EXPECT_EQ(farEnds[5].script.cause, 21);
  // The comparison covers the whole script, so it also shows that echo is the kind a default
  // script has.
  EXPECT_EQ(farEnds[0].script, network::FarEndScript{}) << "options left out keep their defaults";
}

TEST_F(FarEndRegistryTest, ReadsTheOptionsOfAFarEndThatTakesCalls) {
  // The two progress options must add up in the order written, giving {8, 2}, where a repeated
  // answer-after would replace the earlier one. "Progress" on 101 checks that option words ignore
  // case too.
  LoadRegistry(kFarEnds + "\"100\"=\"echo progress 8 progress 2 answer-after 2000 clear-after 30000 cause 31 "
                          "echo-delay 40\"\n\"101\"=\"ring Progress 1\"\n");
  const std::vector<PlacedFarEnd> farEnds = ReadFarEndPlacement();
  ASSERT_EQ(farEnds.size(), 2u);
  // Starts from the defaults and sets just the options given, so the comparison also catches an
  // option that changes a field it should leave alone.
  network::FarEndScript expected;
  expected.progress = {8, 2};
  expected.answerDelay = 2 * kSecond;
  expected.clearAfter = 30 * kSecond;
  expected.clearCause = 31;
  expected.echoDelay = 40 * kMillisecond;
  EXPECT_EQ(farEnds[0].script, expected);
  EXPECT_EQ(farEnds[1].script.kind, Kind::RingNoAnswer);
  EXPECT_EQ(farEnds[1].script.progress, std::vector<std::uint8_t>{1});
}

TEST_F(FarEndRegistryTest, ReadsModemFarEndsAndRefusesAFaultyOne) {
  LoadRegistry(kFarEnds + "\"100\"=\"modem v22bis v42 echo\"\n\"101\"=\"echo\"\n");
  const std::vector<PlacedFarEnd> farEnds = ReadFarEndPlacement();
  ASSERT_EQ(farEnds.size(), 2u);
  ASSERT_TRUE(farEnds[0].modem);
  EXPECT_EQ(farEnds[0].modem->modem.modulation, sim::modem::Modulation::V22bis);
  EXPECT_TRUE(farEnds[0].modem->modem.errorCorrection);
  EXPECT_TRUE(farEnds[0].modem->echo);
  // An echo far end leaves `modem` unset, and that is what Place goes by when it chooses what to
  // create.
  EXPECT_FALSE(farEnds[1].modem);

  LoadRegistry(kFarEnds + "\"100\"=\"modem v34\"\n");
  try {
    ReadFarEndPlacement();
    // Without this line a read that wrongly succeeds would skip the catch block and the test would
    // pass.
    ADD_FAILURE() << "a modem far end with no protocol the kit has was read";
  } catch (const std::invalid_argument& fault) {
    // FarEndOf puts "far end 100: " in front; the rest is the reason that ReadModemFarEnd
    // returned.
    EXPECT_STREQ(fault.what(), "far end 100: \"v34\" is no modem protocol");
  }
}

TEST_F(FarEndRegistryTest, ReadsFaxFarEndsAndRefusesAFaultyOne) {
  LoadRegistry(kFarEnds + "\"100\"=\"fax calling send 2 no-ecm\"\n\"101\"=\"modem v21\"\n");
  const std::vector<PlacedFarEnd> farEnds = ReadFarEndPlacement();
  ASSERT_EQ(farEnds.size(), 2u);
  ASSERT_TRUE(farEnds[0].fax);
  // At most one of `modem` and `fax` is set. Place tests `modem` first, so a fax entry that also
  // had a modem would be placed as a modem.
  EXPECT_FALSE(farEnds[0].modem);
  EXPECT_TRUE(farEnds[0].fax->fax.calling);
  EXPECT_FALSE(farEnds[0].fax->fax.errorCorrection);
  EXPECT_EQ(farEnds[0].fax->pagesToSend, 2);
  EXPECT_FALSE(farEnds[1].fax);

  LoadRegistry(kFarEnds + "\"100\"=\"fax rate 33600\"\n");
  try {
    ReadFarEndPlacement();
    ADD_FAILURE() << "a fax far end with a rate no page modem has was read";
  } catch (const std::invalid_argument& fault) {
    EXPECT_STREQ(fault.what(), "far end 100: rate \"33600\" is none of 2400, 4800, 7200, 9600, 12000, 14400");
  }
}

TEST_F(FarEndRegistryTest, ReadsWhereProgressGoesAndWhatTheCallerIsTold) {
  // Mixes options that FarEndText reads itself with those it hands to ReadCallInformationOption.
  // Both kinds advance by two words, so "progress-in alerting" can stand directly before "charging
  // aoc-currency".
  LoadRegistry(kFarEnds + "\"100\"=\"hold progress 8 progress-in alerting charging aoc-currency units 3 "
                          "interval 20000 display-connect hello\"\n\"101\"=\"echo\"\n");
  const std::vector<PlacedFarEnd> farEnds = ReadFarEndPlacement();
  ASSERT_EQ(farEnds.size(), 2u);
  EXPECT_EQ(farEnds[0].script.progressIn, network::FarEndScript::ProgressIn::Alerting);
  ASSERT_TRUE(farEnds[0].script.information);
  network::CallInformation expected;
  expected.charging = network::ChargingForm::AocCurrency;
  expected.unitsPerInterval = 3;
  expected.interval = 20 * kSecond;
  expected.connectDisplay = "hello";
  EXPECT_EQ(*farEnds[0].script.information, expected);
  EXPECT_FALSE(farEnds[1].script.information) << "a far end without such options leaves it to the caller's line";
}

TEST_F(FarEndRegistryTest, RefusesFaultyFarEnds) {
  // The numbers lie just outside their ranges: 0 and 128 for a cause from 1 to 127, 3600001 for a
  // time up to 3600000. "reject" and "echo answer-after" stop before their argument, and the
  // message then quotes an empty string.
  const struct {
    std::string value;
    const char* message;
  } cases[] = {
      {"\"1x\"=\"echo\"", "far end 1x: is not digits only"},
      {"\"100\"=dword:00000001", "far end 100: is not REG_SZ"},
      {"\"100\"=\"sing\"", "far end 100: \"sing\" is no far end"},
      {"\"100\"=\"\"", "far end 100: \"\" is no far end"},
      {"\"100\"=\"reject 0\"", "far end 100: rejects with \"0\", not a cause from 1 to 127"},
      {"\"100\"=\"reject 128\"", "far end 100: rejects with \"128\", not a cause from 1 to 127"},
      {"\"100\"=\"reject x\"", "far end 100: rejects with \"x\", not a cause from 1 to 127"},
      {"\"100\"=\"reject\"", "far end 100: rejects with \"\", not a cause from 1 to 127"},
      {"\"100\"=\"busy answer-after 10\"", "far end 100: has \"answer-after\", but a far end that refuses takes no options"},
      {"\"100\"=\"echo answer-after\"", "far end 100: answer-after \"\" is not from 1 to 3600000"},
      {"\"100\"=\"echo answer-after 0\"", "far end 100: answer-after \"0\" is not from 1 to 3600000"},
      {"\"100\"=\"echo clear-after 3600001\"", "far end 100: clear-after \"3600001\" is not from 1 to 3600000"},
      {"\"100\"=\"echo progress 128\"", "far end 100: progress \"128\" is not from 1 to 127"},
      {"\"100\"=\"hold echo-delay 10\"", "far end 100: has echo-delay, but does not echo"},
      {"\"100\"=\"echo cause 16\"", "far end 100: has a cause but no clear-after"},
      {"\"100\"=\"echo loudly 3\"", "far end 100: \"loudly\" is no far-end option"},
      {"\"100\"=\"echo progress-in release\"", "far end 100: progress-in \"release\" is no message for progress"},
      {"\"100\"=\"hold charging aoc-units units 0\"", "far end 100: units \"0\" is not from 1 to 65535"},
  };
  for (const auto& c : cases) {
    // Names the value in a failure, since the cases share one assertion and most of them use
    // number 100.
    SCOPED_TRACE(c.value);
    LoadRegistry(kFarEnds + c.value + "\n");
    ExpectRefused([] { ReadFarEndPlacement(); }, c.message);
  }
}

}  // namespace
}  // namespace sim::line
