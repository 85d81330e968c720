/*
 * Drives a DataLinkLayer with raw frames and compares what it reports and sends. The fixture is
 * itself the layer's user: callbacks become strings such as "up 0/64" in events, transmitted bytes
 * collect in sent, and tests clear either one when earlier steps would disturb the comparison. The
 * clock is manual and is not advanced here, so everything checked happens inside the calls.
 */
#include "data_link_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim::network {
namespace {

class DataLinkFixture : public ::testing::Test, public DataLinkUser {
 protected:
  void DlEstablished(std::uint8_t sapi, std::uint8_t tei) override { Note("up", sapi, tei); }
  void DlReleased(std::uint8_t sapi, std::uint8_t tei) override { Note("down", sapi, tei); }
  void DlData(std::uint8_t sapi, std::uint8_t tei, std::span<const std::uint8_t>) override { Note("data", sapi, tei); }
  void Note(const char* what, std::uint8_t sapi, std::uint8_t tei) {
    events.push_back(std::string(what) + " " + std::to_string(sapi) + "/" + std::to_string(tei));
  }
  // The layer keeps references to the fixture and its scheduler, so it must be destroyed before
  // them, as a local of the test body is.
  std::unique_ptr<DataLinkLayer> Make(DataLinkConfig config) {
    return std::make_unique<DataLinkLayer>(scheduler, std::move(config),
                                           [this](std::vector<std::uint8_t> f) { sent.push_back(std::move(f)); },
                                           *this);
  }
  // A TEI request on SAPI 63. The tests below count on the layer giving out TEI 64 for it.
  void GetTei(DataLinkLayer& layer) {
    layer.Receive(std::vector<std::uint8_t>{0xFC, 0xFF, 0x03, 0x0F, 0x00, 0x01, 0x01, 0xFF});
  }

  ManualScheduler scheduler;
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<std::string> events;
};

TEST_F(DataLinkFixture, RoutesFramesToTheLinkOfTheirSapiAndTei) {
  auto layer = Make({});
  GetTei(*layer);
  // Drops the answer to the TEI request, so that sent[0] answers the first SABME.
  sent.clear();
  layer->Receive(std::vector<std::uint8_t>{0x00, 0x81, 0x7F});  // SABME P, SAPI 0, TEI 64
  layer->Receive(std::vector<std::uint8_t>{0x40, 0x81, 0x7F});  // SABME P, SAPI 16, TEI 64
  EXPECT_EQ(events, (std::vector<std::string>{"up 0/64", "up 16/64"}));
  ASSERT_EQ(sent.size(), 2u);
  // 0x81 is TEI 64 shifted left by one with the low bit set. The network's UA has the C/R bit at
  // 0, as the user's command does, so the address octets come back unchanged.
  EXPECT_EQ(sent[0], (std::vector<std::uint8_t>{0x00, 0x81, 0x73}));
  EXPECT_EQ(sent[1], (std::vector<std::uint8_t>{0x40, 0x81, 0x73}));
}

TEST_F(DataLinkFixture, DropsFramesForTeisNobodyHolds) {
  auto layer = Make({});
  layer->Receive(std::vector<std::uint8_t>{0x00, 0x81, 0x7F});  // TEI 64 not assigned
  layer->Receive(std::vector<std::uint8_t>{0x00, 0x07, 0x7F});  // fixed TEI 3 not configured
  layer->Receive(std::vector<std::uint8_t>{0x00, 0x81});         // too short
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(events.empty());
  // Two frames fail in Link and one in decoding; both ways count.
  EXPECT_EQ(layer->DroppedFrames(), 3);
}

TEST_F(DataLinkFixture, AcceptsConfiguredFixedTeisWithoutManagement) {
  DataLinkConfig config;
  config.fixedTeis = {3};
  auto layer = Make(config);
  layer->Receive(std::vector<std::uint8_t>{0x00, 0x07, 0x7F});
  EXPECT_EQ(events, std::vector<std::string>{"up 0/3"});
}

TEST_F(DataLinkFixture, PointToPointLineHasOnlyTei0AndNoTeiManagement) {
  DataLinkConfig config;
  config.pointToPoint = true;
  auto layer = Make(config);
  GetTei(*layer);
  EXPECT_TRUE(sent.empty()) << "a TEI request on a point-to-point line is not answered";
  layer->Receive(std::vector<std::uint8_t>{0x00, 0x01, 0x7F});
  EXPECT_EQ(events, std::vector<std::string>{"up 0/0"});
}

TEST_F(DataLinkFixture, RemovingATeiReleasesItsLinks) {
  auto layer = Make({});
  GetTei(*layer);
  layer->Receive(std::vector<std::uint8_t>{0x00, 0x81, 0x7F});
  events.clear();
  layer->Tei().Remove(64);
  EXPECT_EQ(events, std::vector<std::string>{"down 0/64"});
  // Link would make a missing link for a usable TEI, so null shows that the TEI itself is gone.
  EXPECT_EQ(layer->Link(SAPI_SIGNALLING, 64), nullptr);
}

TEST_F(DataLinkFixture, LosingLayer1ReleasesEveryLinkButKeepsTheTeis) {
  auto layer = Make({});
  GetTei(*layer);
  layer->Receive(std::vector<std::uint8_t>{0x00, 0x81, 0x7F});
  events.clear();
  sent.clear();
  layer->Layer1Deactivated();
  EXPECT_EQ(events, std::vector<std::string>{"down 0/64"});
  EXPECT_TRUE(sent.empty()) << "nothing can be sent on a dead line";
  EXPECT_TRUE(layer->Tei().IsAssigned(64));
}

TEST_F(DataLinkFixture, BroadcastsUnitDataOnTheGroupTei) {
  auto layer = Make({});
  layer->UnitDataRequest(SAPI_SIGNALLING, {0x08, 0x01, 0x01, 0x05});
  ASSERT_EQ(sent.size(), 1u);
  // No link or assigned TEI is needed. The first octet is 0x02 because a command from the network
  // sets the C/R bit.
  EXPECT_EQ(sent[0], (std::vector<std::uint8_t>{0x02, 0xFF, 0x03, 0x08, 0x01, 0x01, 0x05}));
}

}  // namespace
}  // namespace sim::network
