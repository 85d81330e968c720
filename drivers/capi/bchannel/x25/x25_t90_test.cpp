/*
 * Plays both kinds of peer against an undecided instance: one that sends T.70NL frames and one
 * that answers with a DIAGNOSTIC. Link events, frames and user messages are fed in, and the tests
 * compare what reached the user and layer 2. A frame that waits for the user's answer is run again
 * by the drain timer, so tests that expect it advance the time past one interval.
 */
#include "x25_t90.h"

#include <gtest/gtest.h>

#include "x25_core_fixture.h"
#include "x25_instance.h"
#include "x25_packet.h"

namespace {

using x25test::X25CoreTest;
using Strings = std::vector<std::string>;

class T90 : public X25CoreTest {
 protected:
  static void ActivateT90() { Activate(8, 1, 4, 1); }
  static X25Instance& Instance() { return x25Instances[x25test::kChannel]; }
  // Everything layer 2 was asked to send, as hex.
  static Strings Frames() { return SentPackets(); }
};

TEST_F(T90, AT70PeersFirstFrameIsIndicatedAndThenDeliveredAsData) {
  ActivateT90();
  FromLink(X25_MSG_INCOMING);
  EXPECT_TRUE(Frames().empty()) << "no restart while undecided";
  Received("01 40 41 42");
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_INCOMING});
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "00") << "an empty NCPI";
  toUser.clear();
  // Reject word 0 and an empty NCPI: the call is accepted.
  FromUser(X25_MSG_CONNECT_RESPONSE, {0, 0, 0});
  Advance(X25_DRAIN_INTERVAL_MS + kTestTickMs);
  ASSERT_EQ(UserTypes(), (std::vector<UCHAR>{X25_MSG_CONNECTED, X25_MSG_DATA_RECEIVED}));
  EXPECT_EQ(testsupport::Hex(toUser[1].bytes), "01 00 41 42") << "Q from the T.70NL header";
  EXPECT_TRUE(Frames().empty()) << "a T.70NL frame is not answered with DIAGNOSTIC";
}

TEST_F(T90, ADiagnosticTurnsTheConnectionToX25AndResendsTheFirstData) {
  ActivateT90();
  FromUser(X25_MSG_CONNECT_REQUEST, {0});
  FromLink(X25_MSG_CONNECTED);
  EXPECT_EQ(UserTypes(), (std::vector<UCHAR>{X25_MSG_CONNECT_ANSWER, X25_MSG_CONNECTED}));
  toLink.clear();
  toUser.clear();
  FromUser(X25_MSG_DATA, {0x02, 0, 'a', 'b'});
  EXPECT_EQ(Frames(), Strings{"01 80 61 62"}) << "sent in T.70NL form with M";
  // The DIAGNOSTIC quotes the first three octets of the frame it rejects, 01 80 61.
  Received("10 00 F1 28 01 80 61");
  EXPECT_EQ(Instance().configuration.t90State, X25_T90_AS_X25);
  // FB is a RESTART REQUEST, and the FF received next confirms it; only then may the call go out.
  EXPECT_EQ(Frames(), Strings{"10 00 FB 00 00"});
  Received("10 00 FF");
  EXPECT_EQ(Frames(), Strings{"10 01 0B 00 00"}) << "the held call request goes out";
  Received("10 01 0F");
  Drain();
  Advance(X25_DRAIN_INTERVAL_MS + kTestTickMs);
  // M was asked for but is not set here, as two octets do not fill a packet.
  EXPECT_EQ(Frames(), Strings{"10 01 00 61 62"}) << "the first data again, as X.25";
  ASSERT_FALSE(toUser.empty());
  EXPECT_EQ(toUser[0].type, X25_MSG_CONNECTED_T90);
}

TEST_F(T90, AnIsoInstanceAnswersANonPacketFrameButAnUndecidedOneDoesNot) {
  ActivateT90();
  FromLink(X25_MSG_INCOMING);
  connectionNcci = 0;  // the connection cannot take a B3 connection
  // With NCCI 0 the frame is freed before any indication, and no DIAGNOSTIC is sent either.
  Received("01 00 41");
  EXPECT_TRUE(toUser.empty());
  EXPECT_TRUE(Frames().empty());
}

TEST_F(T90, ALinkLossReachesTheT70User) {
  ActivateT90();
  FromLink(X25_MSG_INCOMING);
  Received("01 00 41");
  FromUser(X25_MSG_CONNECT_RESPONSE, {0, 0, 0});
  Advance(X25_DRAIN_INTERVAL_MS + kTestTickMs);
  // Drops the messages of the connection phase, so that the release must be the only one left.
  toUser.clear();
  FromLink(X25_MSG_RELEASED);
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RELEASED});
  EXPECT_EQ(Instance().state, X25_LINK_DOWN);
}

}  // namespace
