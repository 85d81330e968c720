// The packet layer as the DTE of the simulated exchange's packet network:
// every packet goes straight between the core and the network's end of the
// packet interface, which judges each one as the network would.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "network/packet_interface.h"
#include "network/scripted_dte.h"
#include "x25_core_fixture.h"
#include "x25_packet.h"
#include "x25_tshark_check.h"

namespace {

using x25test::X25CoreTest;
namespace net = sim::network;

// Every call reaches a DTE of the exchange that accepts it and echoes its data.
class EchoRouter : public net::PacketRouter {
 public:
  // Keeps a reference, so the scheduler has to outlive the router and the calls made with it.
  explicit EchoRouter(sim::Scheduler& scheduler) : scheduler_(scheduler) {}
  net::PacketCallEnd* RoutePacketCall(net::PacketCallEnd& caller, const net::PacketCallOffer& offer,
                                      std::uint8_t&) override {
    // The router owns the call and hands the network a raw pointer. That pointer stays good when
    // calls grows, because only the unique_ptr moves, not the object behind it.
    calls.push_back(std::make_unique<net::ScriptedDteCall>(scheduler_, offer));
    calls.back()->LinkTo(caller);
    return calls.back().get();
  }
  std::vector<std::unique_ptr<net::ScriptedDteCall>> calls;

 private:
  sim::Scheduler& scheduler_;
};

class AgainstTheNetwork : public X25CoreTest {
 protected:
  // The layer is activated and its link reported up before the network exists, so the packets the
  // network starts with find a layer ready to take them. The closing Exchange leaves each test
  // with the restart settled.
  void SetUp() override {
    X25CoreTest::SetUp();
    config_.enabled = true;
    config_.channels = 4;
    Activate();
    FromLink(X25_MSG_INCOMING);  // the link is up; the network restarts at once
    // The callback only queues. Packets reach the core later from Exchange, so the core is not
    // entered while the network is still handling a packet.
    network_ = std::make_unique<net::PacketInterface>(scheduler_, config_, router_,
                                                      [this](std::vector<std::uint8_t> p) { toDte_.push_back(p); });
    Exchange();
  }
  void TearDown() override {
    // The network goes first, as its callback holds this and it was built on members of the
    // fixture.
    network_.reset();
    X25CoreTest::TearDown();
  }

  // Moves packets both ways until neither side has more to say.
  void Exchange() {
    // The bound turns two sides that keep answering each other into a test failure instead of a
    // hang.
    for (int round = 0; round < 100; ++round) {
      scheduler_.RunAll(scheduler_.Now());
      bool moved = false;
      // Walks a copy, so the loop stays valid if toLink changes while the network takes a packet.
      for (const auto& o : std::vector<x25test::Output>(toLink)) {
        if (o.type != X25_MSG_DATA) continue;
        sent_.push_back(o.bytes);
        network_->Receive(o.bytes);
        moved = true;
      }
      // Only data entries go; a layer 2 request such as X25_MSG_DISCONNECT stays in toLink for the
      // test to check.
      toLink.erase(std::remove_if(toLink.begin(), toLink.end(), [](const auto& o) { return o.type == X25_MSG_DATA; }),
                   toLink.end());
      while (!toDte_.empty()) {
        const auto packet = toDte_.front();
        toDte_.pop_front();
        // The third octet is the packet type; a packet without one counts as 0, which is not a
        // DIAGNOSTIC.
        EXPECT_NE(packet.size() >= 3 ? packet[2] : 0, X25_DIAGNOSTIC)
            << "the network found a packet faulty: " << testsupport::Hex(packet);
        Received(testsupport::Hex(packet));
        moved = true;
      }
      if (!moved) return;
    }
    ADD_FAILURE() << "the exchange of packets did not settle";
  }

  sim::ManualScheduler scheduler_;
  net::PacketLayerConfig config_;
  EchoRouter router_{scheduler_};
  std::unique_ptr<net::PacketInterface> network_;
  std::deque<std::vector<std::uint8_t>> toDte_;
  // Kept beside toLink, whose data entries Exchange erases, so that tshark can judge the whole
  // conversation at the end.
  std::vector<std::vector<UCHAR>> sent_;
};

TEST_F(AgainstTheNetwork, ACallCarriesDataBothWaysAndTheLastClearReleasesTheLink) {
  EXPECT_EQ(network_->Restart(), net::RestartState::Ready) << "our RESTART CONFIRMATION was taken";
  // Called address 900, no facilities.
  FromUser(X25_MSG_CONNECT_REQUEST, {7, 0, 0, 0, 0x03, 0x90, 0x00, 0x00});
  Exchange();
  ASSERT_EQ(router_.calls.size(), 1U);
  // In the request, 0x03 announces three called digits and no calling ones; 0x90 0x00 holds 9, 0,
  // 0 and a filler half-octet.
  EXPECT_EQ(router_.calls[0]->Offer().called, "900");
  ASSERT_EQ(UserTypes(), (std::vector<UCHAR>{X25_MSG_CONNECT_ANSWER, X25_MSG_CONNECTED}));
  toUser.clear();

  FromUser(X25_MSG_DATA, {0x01, 0, 'h', 'e', 'l', 'l', 'o'});
  Exchange();
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_DATA_RECEIVED});
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "01 00 68 65 6C 6C 6F") << "the echo, with its Q bit";
  toUser.clear();
  for (UCHAR octet = 'a'; octet < 'a' + 5; ++octet) FromUser(X25_MSG_DATA, {0, 0, octet});
  Exchange();
  // Whatever is sent once time has moved on is carried by the second Exchange.
  Advance(1000);
  Exchange();
  EXPECT_EQ(UserTypes().size(), 5U) << "five blocks through windows of 2 both ways";
  toUser.clear();

  FromUser(X25_MSG_DISCONNECT, {0});
  Exchange();
  ASSERT_EQ(toLink.size(), 1U);
  EXPECT_EQ(toLink[0].type, X25_MSG_DISCONNECT) << "layer 2 released after the last call";
  FromLink(X25_MSG_RELEASE_CONFIRMED);
  EXPECT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RELEASED});
  EXPECT_TRUE(router_.calls[0]->Cleared());

  // No rows means there is no tshark output to compare, and the test ends on the checks made so
  // far.
  const auto rows = x25test::TsharkX25Fields(sent_, {"x25.type", "_ws.malformed"});
  if (rows.empty()) return;
  ASSERT_EQ(rows.size(), sent_.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_FALSE(rows[i][0].empty()) << testsupport::Hex(sent_[i]) << " is no X.25 packet to tshark";
    EXPECT_EQ(rows[i][1], "") << testsupport::Hex(sent_[i]) << " is malformed to tshark";
  }
}

}  // namespace
