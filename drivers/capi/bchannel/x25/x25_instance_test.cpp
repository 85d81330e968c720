/*
 * Checks the instance together with the channel machine by feeding it user requests, link messages
 * and received packets and comparing what reaches the link and the user. The fixture collects both
 * directions in toLink and toUser; the tests clear them between steps so that an expectation sees
 * only the latest output. Packets are written as hex octets, and timeouts are reached by advancing
 * the test clock.
 */
#include "x25_instance.h"

#include <gtest/gtest.h>

#include "x25_core_fixture.h"
#include "x25_packet.h"
#include "x25_tshark_check.h"
#include "x25_user_requests.h"

namespace {

using x25test::X25CoreTest;
using Strings = std::vector<std::string>;

// Times are in milliseconds.
constexpr ULONG kSecond = 1000;
// A timer fires on the first tick after its time has passed.
constexpr ULONG kFires = kTestTickMs;

class Instance : public X25CoreTest {};

// Follows one call from link-down to connected: the request is held while layer 2 comes up and the
// restart is confirmed, and only then becomes a call request.
TEST_F(Instance, ConnectRequestWhileTheLinkIsDownRestartsFirst) {
  Activate();
  FromUser(X25_MSG_CONNECT_REQUEST, {0});
  ASSERT_EQ(toLink.size(), 1U);
  EXPECT_EQ(toLink[0].type, X25_MSG_CONNECT_REQUEST) << "layer 2 is asked to establish";
  toLink.clear();
  FromLink(X25_MSG_CONNECTED);
  EXPECT_EQ(SentPackets(), Strings{"10 00 FB 00 00"});
  // The user hears nothing while the request is held.
  EXPECT_TRUE(toUser.empty());
  Received("10 00 FF");
  EXPECT_EQ(SentPackets(), Strings{"10 01 0B 00 00"}) << "the call request of an empty NCPI";
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_CONNECT_ANSWER});
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "00 00");
  Received("10 01 0F");
  ASSERT_EQ(toUser.size(), 2U);
  EXPECT_EQ(toUser[1].type, X25_MSG_CONNECTED);
  // An NCPI of length 3 holding only its zeroed head, as the call accepted packet has no more to
  // show.
  EXPECT_EQ(testsupport::Hex(toUser[1].bytes), "03 00 00 00");
  EXPECT_EQ(Channel().state, X25_D1_FLOW_CONTROL_READY);
}

// After 179 seconds nothing is sent; one more second and a tick repeat the restart. Another 180
// seconds unanswered end it, and the held call goes out.
TEST_F(Instance, UnansweredRestartIsRepeatedOnceThenTakenAsDone) {
  Activate();
  FromUser(X25_MSG_CONNECT_REQUEST, {0});
  FromLink(X25_MSG_CONNECTED);
  toLink.clear();
  Advance(179 * kSecond);
  EXPECT_TRUE(SentPackets().empty());
  Advance(1 * kSecond + kFires);
  EXPECT_EQ(SentPackets(), Strings{"10 00 FB 00 00"});
  Advance(180 * kSecond + kFires);
  EXPECT_EQ(SentPackets(), Strings{"10 01 0B 00 00"});
  EXPECT_EQ(x25Instances[x25test::kChannel].state, X25_READY);
}

// The peer established the link, so nothing is sent until its restart arrives. That restart has
// five octets, enough for a cause, and is confirmed.
TEST_F(Instance, PeerEstablishedLinkWaitsForThePeersRestart) {
  Activate();
  FromLink(X25_MSG_INCOMING);
  EXPECT_TRUE(SentPackets().empty());
  EXPECT_EQ(x25Instances[x25test::kChannel].state, X25_WAITING_FOR_RESTART);
  Received("10 00 FB 07 00");
  EXPECT_EQ(SentPackets(), Strings{"10 00 FF"});
  EXPECT_EQ(x25Instances[x25test::kChannel].state, X25_READY);
}

TEST_F(Instance, RestartCollisionOfTwoDtesEndsReady) {
  // Both sides sent RESTART REQUEST: each takes the other's as confirmation.
  Activate();
  FromUser(X25_MSG_CONNECT_REQUEST, {0});
  FromLink(X25_MSG_CONNECTED);
  toLink.clear();
  Received("10 00 FB 00 00");
  EXPECT_EQ(x25Instances[x25test::kChannel].state, X25_READY);
  // No 10 00 FF is among the packets, only the call that had been held.
  EXPECT_EQ(SentPackets(), Strings{"10 01 0B 00 00"});
}

TEST_F(Instance, RestartNamingOneChannelClearsOnlyThatChannel) {
  Connect();
  // The second channel is put into the connected state by hand, so that a restart naming logical
  // channel 2 has a call to clear.
  x25Instances[x25test::kChannel].channels[1].ncciNumber = 2;
  x25Instances[x25test::kChannel].channels[1].state = X25_D1_FLOW_CONTROL_READY;
  Received("10 02 FB 00 00");
  EXPECT_EQ(Channel(0).state, X25_D1_FLOW_CONTROL_READY);
  EXPECT_EQ(Channel(1).state, X25_P6_DTE_CLEAR_REQUEST);
  EXPECT_EQ(SentPackets(), Strings{"10 02 13 00 00"});
}

// Here the second octet is 0, so the restart covers all channels and is confirmed, unlike one that
// names a channel.
TEST_F(Instance, RestartIndicationReleasesEveryCallWithIndication) {
  Connect();
  Received("10 00 FB 00 00");
  EXPECT_EQ(SentPackets(), Strings{"10 00 FF"});
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RELEASED});
  EXPECT_EQ(Channel().state, X25_P1_READY);
}

TEST_F(Instance, LinkLossReleasesCallsAndAnswersHeldRequests) {
  Activate();
  FromUser(X25_MSG_CONNECT_REQUEST, {0});
  FromLink(X25_MSG_RELEASED);
  // The held connect request: CONNECT_B3_CONF 0, then the disconnect.
  ASSERT_EQ(UserTypes(), (std::vector<UCHAR>{X25_MSG_CONNECT_ANSWER, X25_MSG_RELEASED}));
  // Info 0, then an NCPI of 5 octets: three zeros, cause 0 with bit 0x80 set for a local origin,
  // and the link-failure diagnostic.
  EXPECT_EQ(testsupport::Hex(toUser[1].bytes), "00 00 05 00 00 00 80 40");
}

// T21 runs 200 seconds before the clear request goes out; T23 runs 180 seconds, repeats it once,
// and on the second expiry the call is given up.
TEST_F(Instance, T21ClearsTheCallAndT23RepeatsTheClearOnce) {
  BringUp();
  FromUser(X25_MSG_CONNECT_REQUEST, {0});
  toLink.clear();
  Advance(200 * kSecond + kFires);
  EXPECT_EQ(SentPackets(), Strings{"10 01 13 00 00"});
  Advance(180 * kSecond + kFires);
  EXPECT_EQ(SentPackets(), Strings{"10 01 13 00 00"});
  // Emptied here so that the check below shows the indication waiting for layer 2.
  toUser.clear();
  Advance(180 * kSecond + kFires);
  // The only call: layer 2 is released, then the user learns of the clear.
  ASSERT_EQ(toLink.size(), 1U);
  EXPECT_EQ(toLink[0].type, X25_MSG_DISCONNECT);
  EXPECT_TRUE(toUser.empty());
  FromLink(X25_MSG_RELEASE_CONFIRMED);
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RELEASED});
  // The diagnostic 0x30 comes from the stored T23 packet; a clear the peer confirmed would give 0.
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "00 00 05 00 00 00 80 30");
}

// The first T22 expiry repeats the reset and the second clears the call, each after 180 seconds.
TEST_F(Instance, T22RepeatsTheResetOnceThenClears) {
  Connect();
  FromUser(X25_MSG_RESET_REQUEST, {0});
  EXPECT_EQ(SentPackets(), Strings{"10 01 1B 00 00"});
  Advance(180 * kSecond + kFires);
  EXPECT_EQ(SentPackets(), Strings{"10 01 1B 00 00"});
  Advance(180 * kSecond + kFires);
  EXPECT_EQ(SentPackets(), Strings{"10 01 13 00 00"});
  EXPECT_EQ(Channel().state, X25_P6_DTE_CLEAR_REQUEST);
}

TEST_F(Instance, TimersTheFullTableRefusedLeaveNoPacketBehind) {
  BringUp();
  // The timer table is filled until it returns id 0, so the timers of the call below cannot start.
  std::vector<USHORT> others;
  while (const USHORT id = TimerStartEntity(1'000'000, 99, 0, 1, 0)) others.push_back(id);
  // Counted after the setup, so a packet left behind by a refused timer shows as a difference at
  // the end.
  const ULONG inUse = X25PacketsInUse();
  FromUser(X25_MSG_CONNECT_REQUEST, {0});  // T21 refused
  FromUser(X25_MSG_DISCONNECT, {0});       // T23 refused
  Received("10 01 17");
  FromLink(X25_MSG_RELEASE_CONFIRMED);
  EXPECT_EQ(X25PacketsInUse(), inUse);
  // Frees the table again for the tests that follow.
  for (const USHORT id : others) TimerStop(id);
}

// The confirmed clear ends the only call, so layer 2 is released first; the user's indication is
// stored until the link reports the release.
TEST_F(Instance, TheLastClearReleasesLayer2BeforeTheDisconnectIndication) {
  Connect();
  FromUser(X25_MSG_DISCONNECT, {0});
  EXPECT_EQ(SentPackets(), Strings{"10 01 13 00 00"});
  Received("10 01 17");
  ASSERT_EQ(toLink.size(), 1U);
  EXPECT_EQ(toLink[0].type, X25_MSG_DISCONNECT);
  EXPECT_TRUE(toUser.empty());
  FromLink(X25_MSG_RELEASE_CONFIRMED);
  EXPECT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RELEASED});
  EXPECT_EQ(x25Instances[x25test::kChannel].state, X25_LINK_DOWN);
}

TEST_F(Instance, ANonPacketFrameIsAnsweredWithDiagnostic) {
  BringUp();
  Received("01 80 41 42");
  // The diagnostic packet quotes the first three octets of the refused frame after its code.
  EXPECT_EQ(SentPackets(), Strings{"10 00 F1 28 01 80 41"});
}

TEST_F(Instance, PvcConnectsAtOnceWithoutAPacket) {
  BringUp();
  // The NCPI has 5 octets; the third of them, 3, names the permanent channel, which is the record
  // with index 2.
  FromUser(X25_MSG_CONNECT_REQUEST, {5, 0, 0, 3, 0, 0});
  EXPECT_TRUE(SentPackets().empty());
  EXPECT_EQ(UserTypes(), (std::vector<UCHAR>{X25_MSG_CONNECT_ANSWER, X25_MSG_CONNECTED}));
  EXPECT_EQ(Channel(2).state, X25_D1_FLOW_CONTROL_READY);
  EXPECT_EQ(Channel(2).pvc, 1);
  toUser.clear();
  // Clearing a PVC frees it at once.
  FromUser(X25_MSG_DISCONNECT, {0});
  EXPECT_TRUE(SentPackets().empty());
  EXPECT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RELEASED});
  EXPECT_EQ(Channel(2).state, X25_P1_READY);
}

TEST_F(Instance, ConnectRequestsBeyondTheChannelsAreRefused) {
  // The range 1 to 1 leaves one channel, which the first request takes.
  Activate(8, 1, 1);
  FromLink(X25_MSG_INCOMING);
  Received("10 00 FB 00 00");
  FromUser(X25_MSG_CONNECT_REQUEST, {0});
  toUser.clear();
  FromUser(X25_MSG_CONNECT_REQUEST, {0}, 2);
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_CONNECT_ANSWER});
  // The info word is little-endian, so 04 20 is 0x2004.
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "04 20");
}

TEST_F(Instance, AChannelRangeWiderThanFourIsCutToFour) {
  // 200 channels are cut to 4, and the reversed range 10 to 1 gives a single one.
  Activate(8, 1, 200);
  EXPECT_EQ(x25Instances[x25test::kChannel].configuration.channelCount, 4);
  Activate(8, 10, 1);
  EXPECT_EQ(x25Instances[x25test::kChannel].configuration.channelCount, 1);
}

TEST_F(Instance, AnNcciNumberBeyondTheMapIsRefused) {
  BringUp();
  FromUser(X25_MSG_CONNECT_REQUEST, {0}, 12);
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_CONNECT_ANSWER});
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "04 20");
  toUser.clear();
  // Data for an unknown number is answered with a disconnect indication and nothing goes to the
  // peer.
  FromUser(X25_MSG_DATA, {0, 0, 0x41}, 0xFFFF);
  EXPECT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RELEASED});
  EXPECT_TRUE(SentPackets().empty());
}

TEST_F(Instance, IncomingCallFacilitiesAndMarkerSetThePacketSize) {
  BringUp();
  // Facility 42 carries the packet sizes as powers of two: 0A is 1024 and 09 is 512.
  Received("10 01 0B 00 03 42 0A 0A");
  EXPECT_EQ(Channel().sendPacketSize, 1024);
  EXPECT_EQ(Channel().state, X25_P3_DCE_WAITING);
  Received("10 02 0B 00 03 42 0A 09");
  EXPECT_EQ(Channel(1).state, X25_P1_READY) << "unequal sizes refuse the call";
  EXPECT_TRUE(SentPackets().empty()) << "silently";
  connectionNcci = 2;
  // There are no facilities in this call; the marker in its user data sets 1024 for both
  // directions.
  Received("10 02 0B 00 00 01 00 00 00 45 55 52 4F 53 46 54 39 32");
  EXPECT_EQ(Channel(1).sendPacketSize, 1024);
  EXPECT_EQ(Channel(1).receivePacketSize, 1024);
}

TEST_F(Instance, IndicationsCarryThePacketFromItsFourthOctetInTheirNcpi) {
  BringUp();
  Received("50 01 0B 01 10 00");
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_INCOMING});
  // The NCPI's length, flags and zeros take the place of the header, so the octets after it follow
  // unchanged.
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "06 01 00 00 01 10 00") << "D bit in the flags";
  toUser.clear();
  Received("10 01 13 05 00");
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RELEASED});
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "00 00 05 00 00 00 05 00") << "info 0, cause 5";
  EXPECT_EQ(SentPackets(), Strings{"10 01 17"});
}

TEST_F(Instance, AnOversizeIncomingCallGivesANcpiCutToWhatItHolds) {
  BringUp();
  std::string packet = "10 01 0B 00 00";
  for (int i = 0; i < 300; ++i) packet += " 41";
  Received(packet);
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_INCOMING});
  // The packet has 305 octets, but the length octet can state at most 254, so the last 51 are
  // lost.
  EXPECT_EQ(toUser[0].bytes[0], 254);
  EXPECT_EQ(toUser[0].bytes.size(), 255U);
}

// Runs a whole session and has tshark decode the packets, as a check independent of the driver's
// own reading.
TEST_F(Instance, WhatASessionSendsIsReadByTshark) {
  std::vector<std::vector<UCHAR>> all;
  const auto keep = [&] {
    for (const auto& o : toLink) {
      // Only packets are kept; the request to establish layer 2 is not one.
      if (o.type == X25_MSG_DATA) all.push_back(o.bytes);
    }
    toLink.clear();
  };
  Activate();
  // Twelve octets: the three-octet head, address lengths 2 and 4 with six digits, three octets of
  // facilities and one of user data.
  FromUser(X25_MSG_CONNECT_REQUEST, {12, 0, 0, 0, 0x24, 0x12, 0x34, 0x56, 3, 0x42, 0x08, 0x08, 0xC0});
  FromLink(X25_MSG_CONNECTED);
  Received("10 00 FF");
  Received("10 01 0F");
  FromUser(X25_MSG_DATA, {0x05, 0, 'a', 'b', 'c'});
  FromUser(X25_MSG_DATA, {0x08, 0, 'i'});
  Received("10 01 27");
  FromUser(X25_MSG_RESET_REQUEST, {0});
  Received("10 01 1F");
  FromUser(X25_MSG_DISCONNECT, {5, 0, 0, 0, 0, 0});
  keep();
  // Restart, call request, two data packets, reset and clear.
  ASSERT_EQ(all.size(), 6U);
  const auto rows = x25test::TsharkX25Fields(all, {"x25.type", "_ws.malformed", "_ws.expert.severity"});
  if (rows.empty()) GTEST_SKIP() << "tshark is not installed";
  ASSERT_EQ(rows.size(), all.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][1], "") << testsupport::Hex(all[i]) << " is malformed to tshark";
  }
  EXPECT_EQ(rows[0][0], "0xfb");
  EXPECT_EQ(rows[1][0], "0x0b");
}

}  // namespace
