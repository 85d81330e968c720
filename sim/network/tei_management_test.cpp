/*
 * Drives TeiManagement directly, without a terminal or a line. The fixture is its own
 * TeiAssignmentUser: FromUser feeds in a message as a terminal would send it, the transmit
 * callback records what goes out, and the two overrides record assignments and removals. Requests
 * are answered before FromUser returns, while the outcome of a check appears when the manual
 * scheduler is advanced by T201. Take decodes and empties the record, so a test sees the frames
 * sent since its last Take.
 */
#include "tei_management.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim::network {
namespace {

class TeiFixture : public ::testing::Test, public TeiAssignmentUser {
 protected:
  void TeiAssigned(std::uint8_t tei) override { assignedEvents.push_back(tei); }
  void TeiRemoved(std::uint8_t tei) override { removedEvents.push_back(tei); }

  void FromUser(TeiMessage type, std::uint16_t ri, std::vector<std::uint8_t> ai) {
    LapdFrame frame{SAPI_TEI_MANAGEMENT, false, TEI_GROUP, FrameType::UI, false, 0, 0, {}};
    frame.info = EncodeTeiManagement({ri, type, std::move(ai)});
    tei.Receive(frame);
  }
  std::vector<TeiManagementMessage> Take() {
    std::vector<TeiManagementMessage> out;
    for (const auto& frame : sent) {
      // SAPI 63 shifted up by two bits is 0xFC, and the C/R bit of a network command adds 0x02.
      EXPECT_EQ(EncodeLapdFrame(frame).at(0), 0xFE) << "network TEI frames are commands on SAPI 63";
      EXPECT_EQ(frame.tei, TEI_GROUP);
      EXPECT_EQ(frame.type, FrameType::UI);
      auto message = DecodeTeiManagement(frame.info);
      EXPECT_TRUE(message);
      if (message) out.push_back(*message);
    }
    sent.clear();
    return out;
  }
  TeiManagementMessage Msg(TeiMessage type, std::uint16_t ri, std::uint8_t ai) { return {ri, type, {ai}}; }

  ManualScheduler scheduler;
  std::vector<LapdFrame> sent;
  std::vector<std::uint8_t> assignedEvents, removedEvents;
  // Declared last because its constructor uses the scheduler and its callback writes to sent;
  // being destroyed first, it can still cancel a timer.
  TeiManagement tei{scheduler, [this](const LapdFrame& f) { sent.push_back(f); }, *this};
};

TEST_F(TeiFixture, AssignsTeisFrom64UpAndEchoesRi) {
  FromUser(TeiMessage::IdentityRequest, 0x3412, {TEI_GROUP});
  FromUser(TeiMessage::IdentityRequest, 0x3413, {TEI_GROUP});
  auto answers = Take();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], Msg(TeiMessage::IdentityAssigned, 0x3412, 64));
  EXPECT_EQ(answers[1], Msg(TeiMessage::IdentityAssigned, 0x3413, 65));
  EXPECT_EQ(assignedEvents, (std::vector<std::uint8_t>{64, 65}));
}

TEST_F(TeiFixture, EncodesTheAssignmentAsTheTerminalReadsIt) {
  FromUser(TeiMessage::IdentityRequest, 0x1234, {TEI_GROUP});
  ASSERT_EQ(sent.size(), 1u);
  // The last octet is TEI 64 shifted up by one with the extension bit set, and the two octets of
  // Ri go high half first.
  EXPECT_EQ(EncodeLapdFrame(sent[0]), (std::vector<std::uint8_t>{0xFE, 0xFF, 0x03, 0x0F, 0x12, 0x34, 0x02, 0x81}));
}

TEST_F(TeiFixture, GivesARequestedFreeTei) {
  FromUser(TeiMessage::IdentityRequest, 7, {100});
  EXPECT_EQ(Take().at(0), Msg(TeiMessage::IdentityAssigned, 7, 100));
  FromUser(TeiMessage::IdentityRequest, 8, {100});
  EXPECT_EQ(Take().at(0), Msg(TeiMessage::IdentityAssigned, 8, 64)) << "a taken TEI is not given twice";
}

TEST_F(TeiFixture, DeniesARequestWhenEveryTeiIsTaken) {
  // One request for each of the 63 TEIs from 64 to 126.
  for (int i = 64; i <= 126; ++i) FromUser(TeiMessage::IdentityRequest, static_cast<std::uint16_t>(i), {TEI_GROUP});
  Take();
  FromUser(TeiMessage::IdentityRequest, 9, {TEI_GROUP});
  EXPECT_EQ(Take().at(0), Msg(TeiMessage::IdentityDenied, 9, TEI_GROUP));
}

TEST_F(TeiFixture, IgnoresManagementFramesThatAreNotWellFormed) {
  struct Case {
    const char* name;
    LapdFrame frame;
  };
  // With the defaults and a well-formed info the request would be answered, and each case spoils
  // one thing. As the last octet, 0xFF is the group TEI with the extension bit set, 0xFE has that
  // bit clear, and 0x03 is TEI 1.
  auto request = [](std::vector<std::uint8_t> info, bool cr = false, FrameType type = FrameType::UI) {
    return LapdFrame{SAPI_TEI_MANAGEMENT, cr, TEI_GROUP, type, false, 0, 0, std::move(info)};
  };
  const std::vector<Case> cases{
      {"short", request({0x0F, 0x00, 0x01, 0x01})},
      {"long", request({0x0F, 0x00, 0x01, 0x01, 0xFF, 0x00})},
      {"not entity 0x0F", request({0x0E, 0x00, 0x01, 0x01, 0xFF})},
      {"C/R of a network command", request({0x0F, 0x00, 0x01, 0x01, 0xFF}, true)},
      {"type 0", request({0x0F, 0x00, 0x01, 0x00, 0xFF})},
      {"Ai without EA", request({0x0F, 0x00, 0x01, 0x01, 0xFE})},
      {"request for a fixed TEI", request({0x0F, 0x00, 0x01, 0x01, 0x03})},
  };
  for (const auto& c : cases) {
    tei.Receive(c.frame);
    EXPECT_TRUE(sent.empty()) << c.name << " was answered";
    // Keeps one answered case from failing the ones after it.
    sent.clear();
  }
  EXPECT_TRUE(assignedEvents.empty());
}

TEST_F(TeiFixture, KeepsAnAnsweredTeiAndTakesBackOneNobodyClaims) {
  FromUser(TeiMessage::IdentityRequest, 1, {TEI_GROUP});
  FromUser(TeiMessage::IdentityRequest, 2, {TEI_GROUP});
  Take();
  tei.Check(TEI_GROUP);
  EXPECT_EQ(Take().at(0), Msg(TeiMessage::CheckRequest, 0, TEI_GROUP));
  // The Ri of a response plays no part; the answer counts by its TEI.
  FromUser(TeiMessage::CheckResponse, 0x5555, {64});
  scheduler.AdvanceBy(TeiManagement::T201);
  EXPECT_EQ(Take().at(0), Msg(TeiMessage::CheckRequest, 0, TEI_GROUP)) << "an unanswered check is repeated";
  EXPECT_TRUE(removedEvents.empty());
  FromUser(TeiMessage::CheckResponse, 0x5556, {64});
  scheduler.AdvanceBy(TeiManagement::T201);
  // 65 went unclaimed in both attempts, while 64 was claimed each time and stays.
  EXPECT_EQ(removedEvents, std::vector<std::uint8_t>{65});
  EXPECT_EQ(tei.Assigned(), std::vector<std::uint8_t>{64});
}

TEST_F(TeiFixture, RemovesATeiTwoTerminalsClaim) {
  FromUser(TeiMessage::IdentityRequest, 1, {TEI_GROUP});
  Take();
  tei.Check(64);
  // Two responses naming 64 stand for two terminals. As 64 was claimed, the check is not repeated,
  // and the two removals follow the check request at index 0.
  FromUser(TeiMessage::CheckResponse, 0x1111, {64});
  FromUser(TeiMessage::CheckResponse, 0x2222, {64});
  scheduler.AdvanceBy(TeiManagement::T201);
  auto frames = Take();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[1], Msg(TeiMessage::IdentityRemove, 0, 64));
  EXPECT_EQ(frames[2], Msg(TeiMessage::IdentityRemove, 0, 64));
  EXPECT_EQ(removedEvents, std::vector<std::uint8_t>{64});
}

TEST_F(TeiFixture, AnswersAVerifyRequestWithACheckOfThatTei) {
  FromUser(TeiMessage::IdentityRequest, 1, {TEI_GROUP});
  Take();
  FromUser(TeiMessage::IdentityVerify, 0, {64});
  EXPECT_EQ(Take().at(0), Msg(TeiMessage::CheckRequest, 0, 64));
}

TEST_F(TeiFixture, AnswersAVerifyOfAnUnknownTeiWithRemoval) {
  // 70 lies in the automatic range but was not assigned, so the removal goes out without a check.
  FromUser(TeiMessage::IdentityVerify, 0, {70});
  auto frames = Take();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], Msg(TeiMessage::IdentityRemove, 0, 70));
}

TEST_F(TeiFixture, RemovesEveryTeiOnAGroupRemoval) {
  FromUser(TeiMessage::IdentityRequest, 1, {TEI_GROUP});
  FromUser(TeiMessage::IdentityRequest, 2, {TEI_GROUP});
  Take();
  // One pair of messages covers both TEIs, but the user is told of each.
  tei.Remove(TEI_GROUP);
  EXPECT_EQ(Take().size(), 2u) << "the removal is sent twice";
  EXPECT_EQ(removedEvents, (std::vector<std::uint8_t>{64, 65}));
  EXPECT_TRUE(tei.Assigned().empty());
}

}  // namespace
}  // namespace sim::network
