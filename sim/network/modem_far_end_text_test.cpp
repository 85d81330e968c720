// Modem far ends as a configuration writes them, read or refused with a reason.
#include "modem_far_end_text.h"

#include <gtest/gtest.h>

#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using modem::CodingLaw;
using modem::Modulation;

TEST(ModemFarEndText, ReadsProtocolRoleV42LawEchoAndAnswerDelay) {
  ModemFarEndConfig config;
  // Capitals and a double space make no difference to the words.
  ASSERT_EQ(ReadModemFarEnd("MODEM  v23 calling v42 ulaw echo answer-after 2000", config), "");
  EXPECT_EQ(config.modem.modulation, Modulation::V23);
  EXPECT_TRUE(config.modem.calling);
  EXPECT_TRUE(config.modem.errorCorrection);
  EXPECT_EQ(config.law, CodingLaw::MuLaw);
  EXPECT_TRUE(config.echo);
  EXPECT_EQ(config.answerDelay, 2000 * kMillisecond);

  // Reads into the configuration that has just held V.23, mu-law, echo and a delay of 2000 ms.
  // None of them may survive, since each reading starts from the defaults.
  ASSERT_EQ(ReadModemFarEnd("modem v21", config), "");
  EXPECT_EQ(config, (ModemFarEndConfig{{Modulation::V21, false, false, {}, modem::GuardTone::None}}))
      << "an answering plain A-law modem unless told otherwise";
}

// Reads three texts into one configuration, so each also shows that the number, delay or role of
// the one before is forgotten.
TEST(ModemFarEndText, ACallingFarEndNamesItsNumberAndDelayAndIsTheCallingModemUnlessTold) {
  ModemFarEndConfig config;
  ASSERT_EQ(ReadModemFarEnd("modem v21 call 4711 call-after 30000", config), "");
  EXPECT_EQ(config.calls, "4711");
  EXPECT_EQ(config.callDelay, 30000 * kMillisecond);
  EXPECT_TRUE(config.modem.calling);

  // The delay is back at its default of 2 seconds, although the text before set 30. The role word
  // stands after the number and still overrides the calling role that the number implies.
  ASSERT_EQ(ReadModemFarEnd("modem v23 CALL 4711 answering", config), "");
  EXPECT_EQ(config.calls, "4711");
  EXPECT_EQ(config.callDelay, ModemFarEndConfig::CALL_DELAY);
  EXPECT_FALSE(config.modem.calling) << "the role word holds for the calls it places";

  ASSERT_EQ(ReadModemFarEnd("modem v22", config), "");
  EXPECT_EQ(config.calls, "") << "a far end places no call unless told";
}

// `why` is compared whole, quotes included, so a change of wording in the reader has to be made
// here too.
struct Refusal {
  std::string name;
  std::string text;
  std::string why;
};

class ModemFarEndRefusals : public ::testing::TestWithParam<Refusal> {};

// `echo` is set beforehand so that two mistakes show: a reset to the defaults, and a half-read
// text. "modem v21 call 4711 call-after 0", for instance, is refused only after its protocol and
// number have been read.
TEST_P(ModemFarEndRefusals, RefusesAndKeepsTheConfiguration) {
  ModemFarEndConfig config;
  config.echo = true;
  EXPECT_EQ(ReadModemFarEnd(GetParam().text, config), GetParam().why);
  // The members not named keep their defaults, so this is exactly the configuration before the
  // reading.
  EXPECT_EQ(config, (ModemFarEndConfig{.echo = true}));
}

// Several rows sit just past a limit: 21 digits where 20 are allowed, a delay of 0 where 1 is the
// least. A missing argument shows as empty quotes in the reason.
INSTANTIATE_TEST_SUITE_P(
    Texts, ModemFarEndRefusals,
    ::testing::Values(Refusal{"no protocol", "modem", "a modem far end needs a protocol: v21, v22, v22bis or v23"},
                      Refusal{"no V34", "modem v34", "\"v34\" is no modem protocol"},
                      Refusal{"unknown option", "modem v22 loud", "\"loud\" is no modem far-end option"},
                      Refusal{"answer delay missing", "modem v22 answer-after",
                              "answer-after \"\" is not from 1 to 3600000"},
                      Refusal{"answer delay zero", "modem v22 answer-after 0",
                              "answer-after \"0\" is not from 1 to 3600000"},
                      Refusal{"not a modem", "echo", "\"echo\" is no modem far end"},
                      Refusal{"call without number", "modem v21 call", "call \"\" is not a number of 1 to 20 digits"},
                      Refusal{"call to a name", "modem v21 call home",
                              "call \"home\" is not a number of 1 to 20 digits"},
                      Refusal{"call to 21 digits", "modem v21 call 123456789012345678901",
                              "call \"123456789012345678901\" is not a number of 1 to 20 digits"},
                      Refusal{"call delay zero", "modem v21 call 4711 call-after 0",
                              "call-after \"0\" is not from 1 to 3600000"},
                      Refusal{"call delay without call", "modem v21 call-after 1000",
                              "call-after without a number to call"}),
    testsupport::RowName());

}  // namespace
}  // namespace sim::network
