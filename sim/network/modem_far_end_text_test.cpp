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
  ASSERT_EQ(ReadModemFarEnd("MODEM  v23 calling v42 ulaw echo answer-after 2000", config), "");
  EXPECT_EQ(config.modem.modulation, Modulation::V23);
  EXPECT_TRUE(config.modem.calling);
  EXPECT_TRUE(config.modem.errorCorrection);
  EXPECT_EQ(config.law, CodingLaw::MuLaw);
  EXPECT_TRUE(config.echo);
  EXPECT_EQ(config.answerDelay, 2000 * kMillisecond);

  ASSERT_EQ(ReadModemFarEnd("modem v21", config), "");
  EXPECT_EQ(config, (ModemFarEndConfig{{Modulation::V21, false, false, {}, modem::GuardTone::None}}))
      << "an answering plain A-law modem unless told otherwise";
}

struct Refusal {
  std::string name;
  std::string text;
  std::string why;
};

class ModemFarEndRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(ModemFarEndRefusals, RefusesAndKeepsTheConfiguration) {
  ModemFarEndConfig config;
  config.echo = true;
  EXPECT_EQ(ReadModemFarEnd(GetParam().text, config), GetParam().why);
  EXPECT_EQ(config, (ModemFarEndConfig{.echo = true}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ModemFarEndRefusals,
    ::testing::Values(Refusal{"no protocol", "modem", "a modem far end needs a protocol: v21, v22, v22bis or v23"},
                      Refusal{"no V34", "modem v34", "\"v34\" is no modem protocol"},
                      Refusal{"unknown option", "modem v22 loud", "\"loud\" is no modem far-end option"},
                      Refusal{"answer delay missing", "modem v22 answer-after",
                              "answer-after \"\" is not from 1 to 3600000"},
                      Refusal{"answer delay zero", "modem v22 answer-after 0",
                              "answer-after \"0\" is not from 1 to 3600000"},
                      Refusal{"not a modem", "echo", "\"echo\" is no modem far end"}),
    testsupport::RowName());

}  // namespace
}  // namespace sim::network
