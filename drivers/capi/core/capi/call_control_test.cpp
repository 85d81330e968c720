/*
 * Plays calls between two ends: CAPI messages go in through CAL_PutMessage and come back from the
 * application's queue, while the link object takes Layer 3 octets and records what goes out to the
 * line. A call test alternates between the two and compares both sides as text. Reading a side
 * empties it, so a check covers what happened since the last reading. The call fixtures share one
 * static adapter record, which SetUp rebuilds and some tests alter before they place a call. The
 * test at the end exercises the struct copying helpers alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "capi_layer_test_support.h"
#include "layer3_test_support.h"
#include "plci.h"
#include "stack_pool.h"
#include "time_routines.h"
#include "timer_test_clock.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace {

using Strings = std::vector<std::string>;

// Parameters of a CAPI message, built in order.
class Params {
 public:
  // Low octet first, as CAPI wants it: 0x0101 becomes 01 01 00 00.
  Params& Dword(ULONG v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<UCHAR>(v >> (8 * i)));
    return *this;
  }
  Params& Word(USHORT v) {
    bytes_.push_back(static_cast<UCHAR>(v));
    bytes_.push_back(static_cast<UCHAR>(v >> 8));
    return *this;
  }
  Params& Struct(const Bytes& content) {
    // A length octet of 0xFF is the escape for a word length, so 255 octets of content already
    // need the long form: 301 octets start with FF 2D 01.
    if (content.size() < 255) {
      bytes_.push_back(static_cast<UCHAR>(content.size()));
    } else {
      bytes_.push_back(0xFF);
      Word(static_cast<USHORT>(content.size()));
    }
    bytes_.insert(bytes_.end(), content.begin(), content.end());
    return *this;
  }
  // A struct of length zero is a single zero octet, so `count` is the number of empty structs.
  Params& Empty(int count = 1) {
    for (int i = 0; i < count; ++i) bytes_.push_back(0);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A party number of unknown type and plan.
Bytes Number(const std::string& digits) {
  // The fill leaves 0x80 in front as the type octet and the loop overwrites the rest: "123" gives
  // 80 31 32 33.
  Bytes number(digits.size() + 1, 0x80);
  for (size_t i = 0; i < digits.size(); ++i) number[i + 1] = static_cast<UCHAR>(digits[i]);
  return number;
}

// The upper word is widened before the shift, so its bits land in the upper half of the ULONG.
ULONG DwordAt(const Bytes& bytes, size_t offset) { return WordAt(bytes, offset) | ULONG{WordAt(bytes, offset + 2)} << 16; }

class CallControlTest : public CapiLayerTest {
 protected:
  void SetUp() override {
    CapiLayerTest::SetUp();
    PoolInit();
    // The record is static and keeps what the previous test set, for instance another DProtocol,
    // so it is cleared before the defaults go in.
    adapter = {};
    adapter.ControllerNumber = 1;
    adapter.ControllerPresent = 1;
    adapter.DProtocol = 1;
    adapter.CalledFixedNumberingPlan = 255;
    adapter.CalledFixedTypeOfNumber = 255;
    adapter.CallingFixedNumberingPlan = 255;
    adapter.CallingFixedTypeOfNumber = 255;
    adapter.ScreeningPresentationIndication = 255;
    adapter.Endpoint[0].SpidProperty = 4;
    // Controller 1 is the only one that exists here; requests for controller 2 rely on that to be
    // refused.
    capiLayerSeams.controllerPresent = [](ULONG controller) -> BOOLEAN { return controller == 1; };
    capiLayerSeams.controllerRecord = [](ULONG controller) -> AdapterRecord* {
      return controller == 1 ? &adapter : nullptr;
    };
    link.emplace(adapter);
  }
  // The slots are counted after the base class and the link have been torn down, so only a PLCI
  // that outlives both fails the test.
  void TearDown() override {
    CapiLayerTest::TearDown();
    link.reset();
    EXPECT_EQ(PlciSlotsInUse(), 0u) << "a PLCI was left in use";
  }

  // The result tells whether the message was accepted, not whether the request succeeded: a
  // refused CONNECT_REQ can return 0 here and carry its error in the confirmation.
  USHORT Put(USHORT applId, USHORT command, const Params& params, USHORT number = 1) {
    const Bytes message = Message(applId, command, number, params.bytes());
    return CAL_PutMessage(&context, message.data(), static_cast<USHORT>(message.size()), nullptr, TRUE);
  }
  void Listen(USHORT applId, ULONG cipMask, ULONG infoMask = 0) {
    ASSERT_EQ(Put(applId, CAPI_LISTEN_REQ, Params().Dword(1).Dword(infoMask).Dword(cipMask).Dword(0).Empty(2)), 0);
    // Takes the confirmation off the queue, so that the first Heard of a test starts with the call
    // itself.
    Drain(applId);
  }
  // CIP 1, the called number, then the eight remaining structs left empty; the first of those is
  // the calling number.
  USHORT ConnectReq(USHORT applId, const Bytes& called, ULONG controller = 1) {
    return Put(applId, CAPI_CONNECT_REQ,
               Params().Dword(controller).Word(1).Struct(called).Empty(8));
  }
  // "command word, ident, info or reason" of each message waiting.
  Strings Heard(USHORT applId) {
    Strings out;
    for (const Bytes& m : Drain(applId)) {
      // The identifier is read at offset 8, behind the header. A successful CONNECT_CONF for PLCI
      // 0x0101 thus reads "8102 0101 0000".
      std::string text = testsupport::HexNumber(WordAt(m, CAPI_MSG_COMMAND), 4) + " " +
                         testsupport::HexNumber(DwordAt(m, 8), 4);
      // A message that ends with its identifier has no word at 12. In CONNECT_ACTIVE_IND that word
      // is the start of a struct, which is why the tests compare only the first nine characters of
      // it.
      if (m.size() >= 14) text += " " + testsupport::HexNumber(WordAt(m, 12), 4);
      out.push_back(text);
    }
    return out;
  }
  // Static because the controller lambdas in SetUp capture nothing and still have to reach it.
  static inline AdapterRecord adapter{};
  std::optional<q931test::Layer3Link> link;
};

TEST_F(CallControlTest, OutgoingCallConnectsAndTheApplicationClearsIt) {
  const USHORT app = Register();
  ASSERT_EQ(ConnectReq(app, Number("123")), 0);
  EXPECT_EQ(Heard(app), Strings{"8102 0101 0000"});
  // The SETUP has to wait until the data link is confirmed; up to then the line sees only the
  // request to establish it.
  EXPECT_EQ(link->ToLink(), Strings{"ESTABLISH"});
  link->Indicate(DL_ESTABLISH_CONF);
  // Call reference 02 without its flag, since this side originated the call; the network's answers
  // carry 82. The called number element 70 04 holds the octets Number built.
  EXPECT_EQ(link->Sent(), Strings{"08 01 02 05 A1 04 03 80 90 A3 18 01 83 70 04 80 31 32 33"});
  link->Receive("08 01 82 02 18 01 89");
  link->Receive("08 01 82 01");
  link->Receive("08 01 82 07");
  EXPECT_EQ(link->Sent(), Strings{}) << "no CONNECT ACKNOWLEDGE";
  // The queue was emptied after CONNECT_CONF, so a size of one also shows that CALL PROCEEDING and
  // ALERTING reached an application without an info mask as nothing.
  const Strings active = Heard(app);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].substr(0, 9), "8203 0101");
  EXPECT_EQ(Put(app, CAPI_CONNECT_ACTIVE_RESP, Params().Dword(0x0101)), 0);
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_REQ, Params().Dword(0x0101).Empty()), 0);
  // DISCONNECT_CONF comes at once, but DISCONNECT_IND waits for the network's RELEASE (4D), which
  // is answered with RELEASE COMPLETE (5A). Reason 0 stands for a call the application ended
  // itself.
  EXPECT_EQ(Heard(app), Strings{"8104 0101 0000"});
  EXPECT_EQ(link->Sent(), Strings{"08 01 02 45 08 02 80 90"});
  link->Receive("08 01 82 4D");
  EXPECT_EQ(link->Sent(), Strings{"08 01 02 5A 08 02 80 90"});
  EXPECT_EQ(Heard(app), Strings{"8204 0101 0000"});
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x0101)), 0);
  // Answering DISCONNECT_IND is what gives the PLCI back.
  EXPECT_EQ(PlciSlotsInUse(), 0u);
}

TEST_F(CallControlTest, NetworkClearingGivesTheCauseAsReason) {
  const USHORT app = Register();
  ASSERT_EQ(ConnectReq(app, Number("123")), 0);
  link->Indicate(DL_ESTABLISH_CONF);
  link->Receive("08 01 82 07 18 01 89");
  Heard(app);
  // Discards what went to the link so far, the SETUP included, so that the next Sent shows only
  // the answer to DISCONNECT.
  link->ToLink();
  // Cause octet 91 without its top bit is 0x11, which with 0x3400 added gives the reason 0x3411
  // expected below. The RELEASE sent in answer carries a cause of its own, 90.
  link->Receive("08 01 82 45 08 02 80 91");
  EXPECT_EQ(link->Sent(), Strings{"08 01 02 4D 08 02 80 90"});
  link->Receive("08 01 82 5A");
  EXPECT_EQ(Heard(app), Strings{"8204 0101 3411"});
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x0101)), 0);
}

TEST_F(CallControlTest, UnansweredSetupEndsWithLayer3Failure) {
  const USHORT app = Register();
  ASSERT_EQ(ConnectReq(app, Number("123")), 0);
  Heard(app);
  link->Indicate(DL_ESTABLISH_CONF);
  // Long enough for two waits of 4 s: the SETUP is repeated once after the first, and the call is
  // given up after the second.
  link->Pass(8100);
  EXPECT_EQ(link->Sent(), (Strings{"08 01 02 05 A1 04 03 80 90 A3 18 01 83 70 04 80 31 32 33",
                                   "08 01 02 05 A1 04 03 80 90 A3 18 01 83 70 04 80 31 32 33",
                                   "08 01 02 5A 08 02 80 E6"}));
  // The network is told cause E6, recovery on timer expiry, but the application gets the Layer 3
  // failure reason and not 0x3400 plus that cause.
  EXPECT_EQ(Heard(app), Strings{"8204 0101 3303"});
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x0101)), 0);
}

TEST_F(CallControlTest, RequestsBeyondTheCallRecordsAndControllersAreRefused) {
  const USHORT app = Register(8192, 8);
  // Four calls use up the call records, so the fifth fails with 0x2003 and the one for controller
  // 2 with 0x2002. Both confirmations name just the controller, as no PLCI came into being.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ConnectReq(app, Number("123")), 0);
  ASSERT_EQ(ConnectReq(app, Number("123")), 0);
  ASSERT_EQ(ConnectReq(app, Number("123"), 2), 0);
  const Strings heard = Heard(app);
  ASSERT_EQ(heard.size(), 6u);
  EXPECT_EQ(heard[4], "8102 0001 2003");
  EXPECT_EQ(heard[5], "8102 0002 2002");
  EXPECT_EQ(PlciSlotsInUse(), 4u);
  // The upper octet of a PLCI counts the calls and the lower one is the controller: 0x0101,
  // 0x0201, 0x0301, 0x0401.
  for (ULONG plci = 0x0101; plci <= 0x0401; plci += 0x100) {
    EXPECT_EQ(Put(app, CAPI_DISCONNECT_REQ, Params().Dword(plci).Empty()), 0);
  }
  EXPECT_EQ(PlciSlotsInUse(), 4u) << "until DISCONNECT_RESP";
  for (const Bytes& m : Drain(app)) {
    if (WordAt(m, CAPI_MSG_COMMAND) == CAPI_DISCONNECT_IND) {
      // The PLCI is taken from the indication itself, so the answers do not depend on the order in
      // which the calls ended.
      EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(DwordAt(m, 8))), 0);
    }
  }
}

TEST_F(CallControlTest, IncomingCallIsSharedUntilOneApplicationAccepts) {
  const USHORT apps[3] = {Register(), Register(), Register()};
  for (USHORT app : apps) Listen(app, 1u << 16);
  // Speech with a telephony high layer compatibility (7D) maps to CIP 16, hence the listen mask 1
  // << 16 and the 0010 in CONNECT_IND. An incoming call's PLCI has 0x80 set in its controller
  // octet: 0x8101.
  link->Receive("08 01 05 05 04 03 80 90 A3 18 01 89 7D 02 91 81");
  for (USHORT app : apps) EXPECT_EQ(Heard(app), Strings{"8202 8101 0010"}) << "ApplID " << app;
  // Reject value 0 accepts the call. The first to accept wins; the other two applications are told
  // 0x3304 without having answered.
  ASSERT_EQ(Put(apps[1], CAPI_CONNECT_RESP, Params().Dword(0x8101).Word(0).Empty(5)), 0);
  EXPECT_EQ(link->Sent(), (Strings{"08 01 85 01 18 01 89", "08 01 85 07 18 01 89"}));
  EXPECT_EQ(Heard(apps[0]), Strings{"8204 8101 3304"});
  EXPECT_EQ(Heard(apps[2]), Strings{"8204 8101 3304"});
  link->Receive("08 01 05 0F");
  // The accepting application becomes active only with the network's CONNECT ACKNOWLEDGE (0F).
  const Strings active = Heard(apps[1]);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].substr(0, 9), "8203 8101");
  for (USHORT app : {apps[0], apps[2]}) EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x8101)), 0);
  // All three applications shared one PLCI. It outlives the losers' responses because the winner
  // still holds it.
  EXPECT_EQ(PlciSlotsInUse(), 1u);
  link->Receive("08 01 05 45 08 02 80 90");
  link->Receive("08 01 05 5A");
  EXPECT_EQ(Heard(apps[1]), Strings{"8204 8101 3410"});
  EXPECT_EQ(Put(apps[1], CAPI_DISCONNECT_RESP, Params().Dword(0x8101)), 0);
}

TEST_F(CallControlTest, RejectOfTheLastOfferReleasesTheCallBusy) {
  const USHORT app = Register();
  Listen(app, 1u << 1);
  // The same speech bearer without the high layer element is CIP 1, so this listener needs bit 1.
  link->Receive("08 01 05 05 04 03 80 90 A3 18 01 89");
  EXPECT_EQ(Heard(app), Strings{"8202 8101 0001"});
  ASSERT_EQ(Put(app, CAPI_CONNECT_RESP, Params().Dword(0x8101).Word(3).Empty(5)), 0);
  // Reject value 3 goes to the network as cause 91, user busy, while the application itself is
  // told 0x3410.
  EXPECT_EQ(link->Sent(), Strings{"08 01 85 5A 08 02 80 91"});
  EXPECT_EQ(Heard(app), Strings{"8204 8101 3410"});
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x8101)), 0);
}

TEST_F(CallControlTest, UnansweredOfferEndsAfterT5) {
  const USHORT app = Register();
  Listen(app, 1u << 1);
  link->Receive("08 01 05 05 04 03 80 90 A3 18 01 89");
  Heard(app);
  // The offer runs out within this time. Nothing is sent to the network, yet the application still
  // gets a DISCONNECT_IND that it has to answer.
  link->Pass(6050);
  EXPECT_EQ(link->Sent(), Strings{});
  EXPECT_EQ(Heard(app), Strings{"8204 8101 3410"});
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x8101)), 0);
}

TEST_F(CallControlTest, DisconnectWhileWaitingForTheLinkEndsTheCall) {
  const USHORT app = Register();
  ASSERT_EQ(ConnectReq(app, Number("123")), 0);
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_REQ, Params().Dword(0x0101).Empty()), 0);
  // The link was never confirmed, so no SETUP went out and there is nothing to clear at the
  // network; the call ends locally with reason 0.
  EXPECT_EQ(Heard(app), (Strings{"8102 0101 0000", "8204 0101 0000"}));
  EXPECT_EQ(link->Sent(), Strings{});
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x0101)), 0);
}

TEST_F(CallControlTest, Ins64AllowsThreeAttemptsToANumberWithin181Seconds) {
  adapter.DProtocol = 18;
  const USHORT app = Register();
  const ULONG start = GetTickMs();
  // One round of dialling, which returns "sent" when a SETUP went out, else the last message
  // heard. It has to free the PLCI again, because the next round counts on getting 0x0101.
  auto attempt = [&] {
    EXPECT_EQ(ConnectReq(app, Number("123")), 0);
    link->Indicate(DL_ESTABLISH_CONF);
    const std::vector<std::string> sent = link->Sent();
    if (!sent.empty()) {
      EXPECT_EQ(Put(app, CAPI_DISCONNECT_REQ, Params().Dword(0x0101).Empty()), 0);
    }
    const Strings heard = Heard(app);
    EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x0101)), 0);
    link->ToLink();
    return sent.empty() ? heard.back() : std::string("sent");
  };
  // Attempts at 0, 10 and 20 s go out; the fourth, at 30 s, is refused without a SETUP.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(attempt(), "sent") << "attempt " << i + 1;
    AdvanceMs(10000);
  }
  EXPECT_EQ(attempt(), "8204 0101 3411");
  // The test clock ticks in 10 ms: its first tick 181.001 s after the first.
  AdvanceMs(181010 - (GetTickMs() - start));
  // The advance is worked out from `start`, so the total is 181010 ms whatever the rounds before
  // took. That lies just past CALL_ATTEMPT_WINDOW_MS, 181001, and the first attempt no longer
  // counts.
  EXPECT_EQ(attempt(), "sent") << "181.001 s after the first";
}

struct ChargeCase {
  const char* name;
  const char* element;  // in the DISCONNECT, after its cause
  ULONG infoMask;
  Strings infos;        // info number and element of each INFO_IND
};

class ChargeTest : public CallControlTest, public ::testing::WithParamInterface<ChargeCase> {};

TEST_P(ChargeTest, ReportsWhatTheInfoMaskAsksFor) {
  const USHORT app = Register();
  // The CIP mask is 0 because the call is outgoing; only the info mask matters.
  Listen(app, 0, GetParam().infoMask);
  ASSERT_EQ(ConnectReq(app, Number("123")), 0);
  link->Indicate(DL_ESTABLISH_CONF);
  link->Receive("08 01 82 07 18 01 89");
  // Drops what CONNECT caused, so the messages gathered below stem from the DISCONNECT alone.
  Heard(app);
  link->Receive(std::string("08 01 82 45 08 02 80 90 ") + GetParam().element);
  Strings infos;
  for (const Bytes& m : Drain(app)) {
    if (WordAt(m, CAPI_MSG_COMMAND) != CAPI_INFO_IND) continue;
    // From offset 14 on the message is the element struct with its length octet, so an empty one
    // shows as "00".
    infos.push_back(testsupport::HexNumber(WordAt(m, 12), 4) + " " +
                    testsupport::Hex(std::span(m).subspan(14)));
  }
  EXPECT_EQ(infos, GetParam().infos);
  link->Receive("08 01 82 5A");
  Drain(app);
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x0101)), 0);
}

// These have to equal the info mask bits that call_information.cpp tests.
constexpr ULONG kCharging = 1u << 6;
constexpr ULONG kDisplay = 1u << 2;

// "DM 2.40" is read as 240 and divided by 12: 20 units, 0x14. "FR. 1.20" gives 120, 0x78, and
// "N40*5" gives 5, as the 40 belongs to the marker. In codeset 5 the first octet is skipped, so C4
// 05 00 is 5 units and C4 00 is zero units, which are not reported. A display without a marker
// falls back to the plain display information.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChargeTest,
    ::testing::Values(
        ChargeCase{"DisplayInMarks", "28 07 44 4D 20 32 2E 34 30", kCharging, {"4000 04 14 00 00 00"}},
        ChargeCase{"DisplayInFrancs", "28 08 46 52 2E 20 31 2E 32 30", kCharging, {"4000 04 78 00 00 00"}},
        ChargeCase{"DisplayUnitsAfterTheMarkerOnly", "28 05 4E 34 30 2A 35", kCharging, {"4000 04 05 00 00 00"}},
        ChargeCase{"DisplayWithoutChargingBit", "28 08 46 52 2E 20 31 2E 32 30", kDisplay,
                   {"0028 08 46 52 2E 20 31 2E 32 30"}},
        ChargeCase{"PlainDisplay", "28 03 41 42 43", kCharging | kDisplay, {"0028 03 41 42 43"}},
        ChargeCase{"Codeset5Units", "95 1A 03 C4 05 00", kCharging, {"4000 04 05 00 00 00"}},
        ChargeCase{"Codeset5NoUnits", "95 1A 02 C4 00", kCharging, {}},
        ChargeCase{"CauseAndDisconnect", "", 1u | 1u << 9, {"0008 02 80 90", "8045 00"}}),
    testsupport::RowName());

TEST_F(CallControlTest, B3RequestsForAnUnknownPlciOrNcciAreRefusedAsIllegalIdentifiers) {
  const USHORT app = Register();
  EXPECT_EQ(Put(app, CAPI_CONNECT_B3_REQ, Params().Dword(0x0101).Empty()), 0);
  EXPECT_EQ(Put(app, CAPI_SELECT_B_PROTOCOL_REQ, Params().Dword(0x0101).Empty()), 0);
  // A response has no confirmation to carry an error, so CAL_PutMessage itself returns it; the two
  // requests above are accepted and fail in their confirmations.
  EXPECT_EQ(Put(app, CAPI_CONNECT_B3_RESP, Params().Dword(0x10101).Word(0).Empty()), CAPI_ILLEGAL_IDENTIFIER);
  EXPECT_EQ(Heard(app), (Strings{"8182 0101 2002", "8141 0101 2002"}));
}

TEST_F(CallControlTest, LongStructsInConnectReqStopNothing) {
  const USHORT app = Register(8192);
  // 301 octets with the type octet, and the 255 octets after it are the shortest content in the
  // long form. Both lengths must be parsed correctly for the request to be refused cleanly, with
  // no PLCI or message left behind.
  const Bytes longNumber = Number(std::string(300, '7'));
  const USHORT answer = Put(app, CAPI_CONNECT_REQ,
                            Params().Dword(1).Word(1).Struct(longNumber).Struct(Bytes(255, 0x31)).Empty(7));
  EXPECT_NE(answer, 0) << "the number does not fit into SETUP";
  EXPECT_EQ(Heard(app), Strings{});
  EXPECT_EQ(PlciSlotsInUse(), 0u);
}

// An NI-1 line whose instances 0 and 2 serve endpoint 1 (number 5551234)
// and 1 and 3 endpoint 2 (number 5559999), both initialised.
class NorthAmericanCallControlTest : public CallControlTest {
 protected:
  void SetUp() override {
    // Has to come first: it clears the adapter and creates the link whose records are changed
    // below.
    CallControlTest::SetUp();
    adapter.DProtocol = 10;
    const char* numbers[2] = {"5551234", "5559999"};
    for (int e = 0; e < 2; ++e) {
      EndpointConfig& endpoint = adapter.Endpoint[e];
      endpoint.SpidState = 6;
      endpoint.SpidProperty = 4;
      endpoint.Numbers[0][0] = 0xC1;
      std::strcpy(reinterpret_cast<char*>(endpoint.Numbers[0] + 1), numbers[e]);
    }
    // Even instances point at Endpoint[0] and odd ones at Endpoint[1].
    for (int i = 0; i < 4; ++i) link->Record(i).lineRecord = &adapter.Endpoint[i % 2];
  }
  // CONNECT_REQ for speech with a calling number; the SETUP it sent.
  std::string Place(USHORT app, const std::string& calling) {
    // The type octet 00 lacks the top bit, so the octet 80 after it still belongs to the number's
    // header and the digits start behind it.
    Bytes number{0x00, 0x80};
    number.insert(number.end(), calling.begin(), calling.end());
    EXPECT_EQ(Put(app, CAPI_CONNECT_REQ, Params().Dword(1).Word(1).Struct(Number("123")).Struct(number).Empty(7)), 0);
    link->Indicate(DL_ESTABLISH_CONF);
    const Strings sent = link->Sent();
    return sent.empty() ? "" : sent[0];
  }
  // The network ends the call of instance `index`.
  void Clear(int index) {
    // The flag 0x80 marks a message sent to the side that originated the call.
    link->Receive("08 01 " + testsupport::HexNumber(link->Record(index).callReference | 0x80, 2) + " 5A 08 02 80 90");
  }
};

TEST_F(NorthAmericanCallControlTest, VoiceCallTakesTheInstanceOfTheVoiceEndpoint) {
  adapter.Endpoint[0].SpidProperty = 1;
  adapter.Endpoint[1].SpidProperty = 2;
  const USHORT app = Register();
  // CIP 1 is speech, so the choice must skip instance 0, although it is free, and take the first
  // one of Endpoint[1].
  Place(app, "");
  EXPECT_EQ(link->Record(1).use, 2) << "instance 1 serves the voice endpoint";
  EXPECT_EQ(link->Record(0).use, 0);
  Clear(1);
}

TEST_F(NorthAmericanCallControlTest, CallFromTheOtherEndpointsNumberSendsTheChosenEndpointsNumber) {
  adapter.Endpoint[1].SpidProperty = 1;  // data only: the voice call goes on endpoint 1
  const USHORT app = Register();
  const std::string setup = Place(app, "5559999");
  EXPECT_EQ(link->Record(0).use, 2);
  // The digits of 5551234 in hex; the next check looks for those of 5559999, which the application
  // asked for and which must not go out on this endpoint.
  EXPECT_NE(setup.find("35 35 35 31 32 33 34"), std::string::npos) << setup;
  EXPECT_EQ(setup.find("35 35 35 39 39 39 39"), std::string::npos) << setup;
  Clear(0);
}

TEST_F(NorthAmericanCallControlTest, ConnectReqBeforeInitialisationIsRefused) {
  adapter.Endpoint[0].SpidState = 2;
  adapter.Endpoint[1].SpidState = 2;
  const USHORT app = Register();
  ASSERT_EQ(ConnectReq(app, Number("123")), 0);
  // The request is confirmed with a PLCI first and the call then fails with 0x3302, before the
  // link is even asked for.
  EXPECT_EQ(Heard(app), (Strings{"8102 0101 0000", "8204 0101 3302"}));
  EXPECT_EQ(link->ToLink(), Strings{});
  EXPECT_EQ(Put(app, CAPI_DISCONNECT_RESP, Params().Dword(0x0101)), 0);
}

}  // namespace

namespace {

TEST(CopyStructBoundTest, ContentBeyondAShortStructIsCut) {
  const Bytes content(300, 0x35);
  Bytes out(400, 0xEE);
  // 300 octets are cut to 254, the longest content a one-octet length can give, since 255 is the
  // escape. The result points past the length octet and the content, and the untouched EE there
  // shows that nothing more was written.
  EXPECT_EQ(CopyStruct(out.data(), content.data(), 300), out.data() + 255);
  EXPECT_EQ(out[0], 254);
  EXPECT_EQ(out[255], 0xEE);
  Bytes number(300, 0x31);
  number[0] = 0x81;  // no octet 3a: the struct gets one
  // The inserted octet counts towards the limit: 81, 80 and 252 digits make 254. PartyNumberSize
  // and CopyPartyNumber must agree, because messages are sized with the one and filled with the
  // other.
  EXPECT_EQ(PartyNumberSize({300, number.data()}), 254);
  EXPECT_EQ(CopyPartyNumber(out.data(), number.data(), 300), out.data() + 255);
  EXPECT_EQ(out[0], 254);
  EXPECT_EQ(out[2], 0x80);
}

}  // namespace
