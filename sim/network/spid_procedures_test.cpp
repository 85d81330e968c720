/*
 * Sends SPIDs from a simulated terminal and compares the octets that come back with the answer the
 * line is configured to give. A SpidCase pairs a configuration with the answers to a first and a
 * second SPID, and the two table tests run the same five situations over two ways of carrying the
 * SPID. An exchange must be ready before SendRaw, which needs the terminal's TEI, and must settle
 * before the answers are taken, because frames travel through the scheduler. Other tests cover two
 * terminals on one bus and a released link.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/hex.h"
#include "variant_fixture.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using Answer = SpidSetting::Answer;

const std::string SPID = "0123456789";

// One entry for the line. Its 5 and 3 come back in the accepting answers as the last two octets,
// 0x05 and 0x83, the second with its top bit set.
std::vector<SpidSetting> Spids(Answer answer) { return {{SPID, answer, 5, 3, "333"}}; }

// An empty list prints as "nothing", so a failure message shows silence plainly.
std::string Show(const std::vector<Bytes>& infos) {
  std::string out;
  for (const auto& info : infos) out += "[" + testsupport::Hex(info) + "] ";
  return out.empty() ? "nothing" : out;
}

struct SpidCase {
  const char* what;
  Answer configured;
  std::string sent;
  std::vector<Bytes> firstAnswer;
  std::vector<Bytes> answerToRepeat;  // when the terminal sends the SPID again
};

const Bytes EID_ACCEPTED{0x08, 0x00, 0x7B, 0x3B, 0x02, 0x05, 0x83};
const Bytes CAUSE_REJECTED{0x08, 0x00, 0x7B, 0x08, 0x03, 0x82, 0xE4, 0x3A};
const Bytes ASKED_AGAIN{0x08, 0x00, 0x7B, 0x32, 0x01, 0xC3};

TEST(SpidInformation, AnswersTheSpidAsTheLineIsConfigured) {
  const std::vector<SpidCase> cases{
      {"accepted", Answer::Accept, SPID, {EID_ACCEPTED}, {EID_ACCEPTED}},
      {"rejected", Answer::Reject, SPID, {CAUSE_REJECTED}, {CAUSE_REJECTED}},
      {"asked to repeat", Answer::Repeat, SPID, {ASKED_AGAIN}, {EID_ACCEPTED}},
      {"not answered", Answer::Ignore, SPID, {}, {}},
      {"unknown to the line", Answer::Accept, "5550000", {CAUSE_REJECTED}, {CAUSE_REJECTED}},
  };
  for (ProtocolVariant variant : {ProtocolVariant::Ni1, ProtocolVariant::Dms100}) {
    for (const auto& c : cases) {
      std::string label = std::string(RulesOf(variant).name) + ", SPID " + c.what;
      // A fresh exchange for each case: a line asked to repeat answers the second SPID differently
      // from the first, and that state must not reach the next case.
      VariantExchange x(variant, Spids(c.configured));
      ASSERT_TRUE(x.Ready(x.v)) << label;
      x.v.SendRaw(SpidInformation(c.sent));
      x.Settle();
      // Taking the answers here leaves just the reply to the second SPID for the next take.
      auto first = VariantExchange::TakeInfos(x.v);
      EXPECT_EQ(first, c.firstAnswer) << label << ": heard " << Show(first);
      // NI-1 repeats an unanswered SPID; DMS-100 sends it a second time.
      x.scheduler.AdvanceBy(15 * kSecond);
      x.v.SendRaw(SpidInformation(c.sent));
      x.Settle();
      auto second = VariantExchange::TakeInfos(x.v);
      EXPECT_EQ(second, c.answerToRepeat) << label << ", sent again: heard " << Show(second);
    }
  }
}

const Bytes MANAGEMENT_ACCEPTED{0x08, 0x01, 0x80, 0x00, 0xF7, 0x9E, 0x7A, 0x08, 0x03, 0x80,
                                0x93, 0x81, 0x82, 0x02, 0x05, 0x83};
const Bytes MANAGEMENT_FAILED{0x08, 0x01, 0x80, 0x00, 0xF7, 0x9E, 0x7A, 0x04, 0x03, 0x80, 0xD1, 0x81};
const Bytes MANAGEMENT_SEND_AGAIN{0x08, 0x01, 0x80, 0x00, 0xF7, 0x9E, 0x7A, 0x04, 0x03, 0x80, 0x81, 0x81};

TEST(SpidManagement, AnswersTheSpidAsTheLineIsConfigured) {
  const std::vector<SpidCase> cases{
      {"accepted", Answer::Accept, SPID, {MANAGEMENT_ACCEPTED}, {MANAGEMENT_ACCEPTED}},
      {"rejected", Answer::Reject, SPID, {MANAGEMENT_FAILED}, {MANAGEMENT_FAILED}},
      {"asked to repeat", Answer::Repeat, SPID, {MANAGEMENT_SEND_AGAIN}, {MANAGEMENT_ACCEPTED}},
      {"not answered", Answer::Ignore, SPID, {}, {}},
      {"unknown to the line", Answer::Accept, "5550000", {MANAGEMENT_FAILED}, {MANAGEMENT_FAILED}},
  };
  for (ProtocolVariant variant : {ProtocolVariant::Ess5, ProtocolVariant::AttPbx, ProtocolVariant::Ess5Family}) {
    for (const auto& c : cases) {
      std::string label = std::string(RulesOf(variant).name) + ", SPID " + c.what;
      VariantExchange x(variant, Spids(c.configured));
      ASSERT_TRUE(x.Ready(x.v)) << label;
      x.v.SendRaw(ManagementSpid(c.sent));
      x.Settle();
      auto first = VariantExchange::TakeInfos(x.v);
      EXPECT_EQ(first, c.firstAnswer) << label << ": heard " << Show(first);
      // Here the second SPID follows at once, without advancing the clock.
      x.v.SendRaw(ManagementSpid(c.sent));
      x.Settle();
      auto second = VariantExchange::TakeInfos(x.v);
      EXPECT_EQ(second, c.answerToRepeat) << label << ", sent again: heard " << Show(second);
    }
  }
}

TEST(SpidManagement, TakesTheTerminalsAnswerFormWithoutReply) {
  VariantExchange x(ProtocolVariant::Ess5, Spids(Answer::Accept));
  ASSERT_TRUE(x.Ready(x.v));
  x.v.SendRaw(ManagementSpid(SPID));
  x.Settle();
  // Takes the accepting answer out of the way, so that what is heard later can come just from the
  // answer form.
  ASSERT_EQ(VariantExchange::TakeInfos(x.v), std::vector<Bytes>{MANAGEMENT_ACCEPTED});
  // Octet 3 asked for the answer form: the terminal echoes USID and TID.
  x.v.SendRaw({0x08, 0x01, 0x00, 0x00, 0xF7, 0x96, 0x7A, 0x08, 0x03, 0x80, 0xA3, 0x81, 0x82, 0x02, 0x05, 0x83});
  x.Settle();
  auto heard = VariantExchange::TakeInfos(x.v);
  EXPECT_TRUE(heard.empty()) << "heard " << Show(heard);
}

TEST(SpidInformation, AnswersEachTerminalOnItsOwnLink) {
  VariantExchange x(ProtocolVariant::Ni1, {{"1111", Answer::Accept, 1, 1, "333"}, {"2222", Answer::Accept, 2, 5, "334"}});
  TestTerminal& second = x.bus.AddTerminal();
  ASSERT_TRUE(x.Ready(x.v));
  ASSERT_TRUE(x.Ready(second));
  // The bus carries each frame to both terminals and they filter by TEI, so equal TEIs would mix
  // the two answers.
  ASSERT_NE(x.v.tei, second.tei);
  x.v.SendRaw(SpidInformation("1111"));
  second.SendRaw(SpidInformation("2222"));
  x.Settle();
  // The configured pairs 1, 1 and 2, 5 become 0x01 0x81 and 0x02 0x85, which shows whose SPID was
  // answered.
  EXPECT_EQ(VariantExchange::TakeInfos(x.v), (std::vector<Bytes>{{0x08, 0x00, 0x7B, 0x3B, 0x02, 0x01, 0x81}}));
  EXPECT_EQ(VariantExchange::TakeInfos(second), (std::vector<Bytes>{{0x08, 0x00, 0x7B, 0x3B, 0x02, 0x02, 0x85}}));
}

TEST(SpidInformation, AsksForTheSpidAgainAfterTheLinkWasLost) {
  VariantExchange x(ProtocolVariant::Ni1, Spids(Answer::Repeat));
  ASSERT_TRUE(x.Ready(x.v));
  x.v.SendRaw(SpidInformation(SPID));
  x.Settle();
  x.v.SendRaw(SpidInformation(SPID));
  x.Settle();
  ASSERT_EQ(VariantExchange::TakeInfos(x.v), (std::vector<Bytes>{ASKED_AGAIN, EID_ACCEPTED}));
  // Releasing keeps the terminal's TEI, so Establish can follow without a new request. The new
  // link must start over and ask again, although the SPID was accepted before.
  x.v.Release();
  x.Settle();
  x.v.Establish();
  x.Settle();
  ASSERT_TRUE(x.v.established);
  x.v.SendRaw(SpidInformation(SPID));
  x.Settle();
  EXPECT_EQ(VariantExchange::TakeInfos(x.v), std::vector<Bytes>{ASKED_AGAIN});
}

TEST(SpidInformation, Dss1LineGivesNoAnswerToASpid) {
  // The SPID is configured to be accepted, so the silence comes from the variant. Ready rules out
  // a missing link as the cause.
  VariantExchange x(ProtocolVariant::Dss1, Spids(Answer::Accept));
  ASSERT_TRUE(x.Ready(x.v));
  x.v.SendRaw(SpidInformation(SPID));
  x.Settle();
  auto heard = VariantExchange::TakeInfos(x.v);
  EXPECT_TRUE(heard.empty()) << "heard " << Show(heard);
}

}  // namespace
}  // namespace sim::network
