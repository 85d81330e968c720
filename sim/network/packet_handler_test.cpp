// The exchange as the X.25 DCE on the D channel's SAPI 16 links, driven by
// frame-level terminals: restart, calls that loop to another line or reach
// a scripted DTE, data with flow control, reset and clearing. Every packet
// of a run must be decoded by tshark's X.25 dissector.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "line_fixture.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"
#include "x25_packet.h"

namespace sim::network::testing {
namespace {

// Listed in fixedTeis below, so a terminal can use this TEI without requesting one.
constexpr std::uint8_t FIXED_PACKET_TEI = 3;

LineConfig PacketLine(const std::string& name, const std::string& number, const std::string& address) {
  LineConfig config;
  config.name = name;
  config.numbers = {number};
  config.fixedTeis = {FIXED_PACKET_TEI};
  config.packetLayer.enabled = true;
  config.packetLayer.dteAddress = address;
  return config;
}

// Expects two digits and one separator per octet: for "10 08 0F", i takes the values 0, 3 and 6.
std::vector<std::uint8_t> HexBytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Lines A, B and C have the DTE addresses 1111, 2222 and 5555. A and B each get a terminal with a
// restarted packet link; C gets none, so calls to it find no interface. Of the scripted DTEs, 3333
// takes calls and echoes data, and 4444 refuses them. After each test the whole capture goes
// through tshark.
class PacketHandlerTest : public LineFixture {
 protected:
  PacketHandlerTest() : LineFixture(PacketLine("A", "111", "1111")) {}

  void SetUp() override {
    LineFixture::SetUp();
    lineB.Layer1Activated();
    exchange.AddScriptedDte("3333", {});
    exchange.AddScriptedDte("4444", {DteScript::Kind::Refuse, CLEAR_NUMBER_BUSY});
    exchange.AddLine(PacketLine("C", "333", "5555"));
    // The packet links come up last, once layer 1 is active on both lines; a and b are null until
    // here.
    a = &PacketReady(bus, t);
    b = &PacketReady(busB, tB);
  }
  void TearDown() override { ExpectEveryPacketDecodedByTshark(); }

  // A terminal's SAPI 16 link on the TEI of `signalling`, established and
  // its restart confirmed.
  TestTerminal& PacketReady(TestBus& onBus, TestTerminal& signalling) {
    signalling.RequestTei();
    Settle();
    EXPECT_TRUE(signalling.tei) << "no TEI assigned";
    // A second terminal object shares the assigned TEI but works on SAPI 16, next to the
    // signalling link.
    TestTerminal& packets = onBus.AddTerminal(signalling.tei, SAPI_PACKET);
    packets.Establish();
    Settle();
    // The network opens with a restart indication. Until the DTE confirms it with FF, the
    // interface is not ready and would be passed over for incoming calls. Reading the packets here
    // also leaves the list empty for the test.
    EXPECT_EQ(Heard(packets), (std::vector<std::string>{"10 00 FB 07 00"}));
    Send(packets, "10 00 FF");
    return packets;
  }
  void Send(TestTerminal& dte, const std::string& hex) {
    dte.SendRaw(HexBytes(hex));
    Settle();
  }
  // The packets the DTE got since the last call.
  static std::vector<std::string> Heard(TestTerminal& dte) {
    std::vector<std::string> packets;
    for (const auto& info : dte.infos) packets.push_back(testsupport::Hex(info));
    dte.infos.clear();
    return packets;
  }
  // A's DTE on channel 8 to B's, which takes it on channel 1 and accepts.
  void LoopCall() {
    // After channel 8 and call request 0B, 04 gives the address lengths: no calling digits, four
    // called ones (2222). Then come an empty facility field and four octets of user data. B sees
    // the same call on its own channel 1 with 44 as the lengths, because the network has added A's
    // address 1111.
    Send(*a, "10 08 0B 04 22 22 00 01 00 00 00");
    EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 0B 44 22 22 11 11 00 01 00 00 00"}));
    Send(*b, "10 01 0F");
    EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 0F"}));
  }

  // The network's I frames carry commands (C/R 1), the terminals' carry 0.
  void ExpectEveryPacketDecodedByTshark() const {
    if (!testsupport::TsharkAvailable()) return;
    int packets = 0;
    for (const auto& row : file.Fields({"lapd.control.n_s", "x25.type", testsupport::CaptureFile::MALFORMED_FIELD,
                                        testsupport::CaptureFile::SEVERITY_FIELD, "lapd.cr"},
                                       "lapd.sapi == 16")) {
      // C/R 0 marks a terminal's frame, so only the faults a test sends on purpose are excused;
      // the network's frames are still checked.
      if (dteSendsFaults && row[4] == "0") continue;
      EXPECT_FALSE(testsupport::CaptureFile::IsProblem(row[2], row[3])) << "tshark finds a SAPI 16 frame faulty";
      if (row[0].empty()) continue;
      ++packets;
      EXPECT_FALSE(row[1].empty()) << "an I frame on SAPI 16 that tshark does not read as X.25";
    }
    // Guards against a filter that matches nothing, which would let the loop pass unnoticed.
    EXPECT_GT(packets, 0);
  }
  // tshark's values of `fields` for every X.25 packet of the capture.
  std::vector<std::vector<std::string>> X25Fields(const std::vector<std::string>& fields) const {
    return file.Fields(fields, "x25");
  }

  // Declared in order of dependence, as the bus needs the line and the terminal needs the bus.
  LinePort& lineB = exchange.AddLine(PacketLine("B", "222", "2222"));
  TestBus busB{scheduler, lineB};
  TestTerminal& tB = busB.AddTerminal();
  TestTerminal* a = nullptr;
  TestTerminal* b = nullptr;
  // The DTEs send packets that tshark, too, finds faulty.
  bool dteSendsFaults = false;
};

TEST_F(PacketHandlerTest, LoopedCallCarriesDataBothWaysAndClears) {
  LoopCall();
  // In the third octet the top three bits are P(R) and bits 2 to 4 are P(S). 00 is thus data
  // packet 0, and the reply 21 is an RR with P(R) 1. The network sends it before B's DTE has
  // acknowledged anything, since each side of the call has its own numbering.
  Send(*a, "10 08 00 41");
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 21"}));
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 00 41"}));
  Send(*b, "10 01 20 42");
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 21"}));
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 20 42"}));

  // A gets its confirmation at once, while B's channel stays taken until B confirms the indication
  // as well.
  Send(*a, "10 08 13 00 00");
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 17"}));
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 13 00 00"}));
  Send(*b, "10 01 17");
  EXPECT_EQ(lineB.Packets().Interface(*b->tei)->Circuit(1), nullptr);
  EXPECT_EQ(line.Packets().Interface(*a->tei)->Circuit(8), nullptr);

  if (!testsupport::TsharkAvailable()) return;
  const auto rows = X25Fields({"x25.lcn", "x25.called_address", "x25.calling_address", "x25.p_s", "x25.p_r",
                               "x25.clear_cause"});
  std::vector<std::string> calls, data, clears;
  for (const auto& row : rows) {
    if (!row[1].empty()) calls.push_back(row[0] + " " + row[1] + "<-" + row[2]);
    if (!row[3].empty()) data.push_back(row[0] + " S" + row[3] + " R" + row[4]);
    if (!row[5].empty()) clears.push_back(row[0] + " cause " + row[5]);
  }
  // A's request carries no calling address, so nothing follows the arrow in the first entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"8 2222<-", "1 2222<-1111"}));
  EXPECT_EQ(data, (std::vector<std::string>{"8 S0 R0", "1 S0 R0", "1 S0 R1", "8 S0 R1"}));
  EXPECT_EQ(clears, (std::vector<std::string>{"8 cause 0x00", "1 cause 0x00"}));
}

TEST_F(PacketHandlerTest, AnswersRnrOnceAWindowWaitsForTheOtherDte) {
  LoopCall();
  // The packets are numbered 0 to 3. The first two fill B's window of 2 and the other two wait in
  // the network. With two waiting, the fourth is answered by 85, an RNR with P(R) 4, where the
  // earlier ones got an RR.
  for (const char* packet : {"10 08 00 01", "10 08 02 02", "10 08 04 03", "10 08 06 04"}) Send(*a, packet);
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 21", "10 08 41", "10 08 61", "10 08 85"}));
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 00 01", "10 01 02 02"}));
  EXPECT_TRUE(line.Packets().Interface(*a->tei)->Circuit(8)->OwnBusy());

  // 41 acknowledges both packets and opens B's window again. The two waiting packets go out, and A
  // gets a single RR, 81, with P(R) still 4 to end the busy state.
  Send(*b, "10 01 41");
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 04 03", "10 01 06 04"}));
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 81"}));
  EXPECT_FALSE(line.Packets().Interface(*a->tei)->Circuit(8)->OwnBusy());
}

TEST_F(PacketHandlerTest, HoldsDataForADteThatSaidRnr) {
  LoopCall();
  // With B not ready from the start, nothing is passed on, so the limit of two waiting packets is
  // reached by A's second packet (45) instead of its fourth.
  Send(*b, "10 01 05");
  Send(*a, "10 08 00 01");
  Send(*a, "10 08 02 02");
  EXPECT_EQ(Heard(*b), std::vector<std::string>{});
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 21", "10 08 45"}));

  Send(*b, "10 01 01");
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 00 01", "10 01 02 02"}));
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 41"}));
}

TEST_F(PacketHandlerTest, ScriptedDteEchoesDataAndIsCleared) {
  // 14 announces one calling digit and four called ones, so 90 is the digit 9 and a filler. The
  // DTE nevertheless sees 1111 as the caller: the network puts the line's own address in place of
  // the given one.
  Send(*a, "10 08 0B 14 33 33 90 00 C0 FF");
  Settle();
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 0F"}));
  Send(*a, "10 08 00 48 49");
  Settle();
  // The RR for A's packet comes before the echo, whose octet 20 means P(R) 1 and P(S) 0.
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 21", "10 08 20 48 49"}));
  Send(*a, "10 08 21");
  Send(*a, "10 08 13 00 00");
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 17"}));

  // The call record remains after clearing, so its offer and data can still be read.
  ASSERT_EQ(exchange.ScriptedDteCalls().size(), 1u);
  const ScriptedDteCall& call = *exchange.ScriptedDteCalls().front();
  EXPECT_EQ(call.Offer().calling, "1111");
  EXPECT_EQ(testsupport::Hex(call.Offer().userData), "C0 FF");
  ASSERT_EQ(call.Received().size(), 1u);
  EXPECT_EQ(testsupport::Hex(call.Received().front().bytes), "48 49");
  EXPECT_TRUE(call.Cleared());
}

struct Exchanged {
  const char* name;
  std::vector<std::string> sent;  // by A's DTE
  std::vector<std::string> heard;  // by A's DTE, after what it sent
  bool malformed = false;          // what A's DTE sent is not a packet tshark can read
};

class PacketErrorsTest : public PacketHandlerTest, public ::testing::WithParamInterface<Exchanged> {};

TEST_P(PacketErrorsTest, AnswersAsTheDce) {
  // Set before anything is sent, and read in TearDown when the capture is checked.
  dteSendsFaults = GetParam().malformed;
  for (const std::string& packet : GetParam().sent) Send(*a, packet);
  Settle();
  EXPECT_EQ(Heard(*a), GetParam().heard);
}

// Packets that cannot be tied to a usable channel are answered on channel 0 by a diagnostic
// packet, F1, with a code and up to three octets of the offending packet. Errors on a free channel
// lead to a clear, and errors within a call to a reset with cause 05. For example, 02 carries P(S)
// 1 where 0 is due, 60 acknowledges up to P(R) 3 though nothing was sent, channel 9 exceeds the
// default 8 channels, and a facility length of 05 has one octet behind it.
const Exchanged PACKET_ERRORS[] = {
    {"unknown address is not obtainable", {"10 08 0B 04 99 99 00"}, {"10 08 13 0D 00"}},
    {"refusing DTE gives its cause", {"10 08 0B 04 44 44 00"}, {"10 08 13 01 00"}},
    {"line without a restarted interface is out of order", {"10 08 0B 04 55 55 00"}, {"10 08 13 09 00"}},
    {"packet too short", {"10 01"}, {"10 00 F1 26 10 01"}, true},
    {"unidentifiable packet type", {"10 01 03"}, {"10 00 F1 21 10 01 03"}, true},
    {"modulo 128 format", {"20 01 0B"}, {"10 00 F1 28 20 01 0B"}, true},
    {"restart on a channel other than 0", {"10 01 FB 00 00"}, {"10 00 F1 29 10 01 FB"}},
    {"channel beyond the interface", {"10 09 0B 04 33 33 00"}, {"10 00 F1 24 10 09 0B"}},
    {"called address with a non-decimal digit", {"10 08 0B 02 2A 00"}, {"10 00 F1 43 10 08 0B"}},
    {"facility field past the packet", {"10 08 0B 02 22 05 01"}, {"10 00 F1 45 10 08 0B"}, true},
    {"data on a free channel is cleared", {"10 01 00 41", "10 01 17"}, {"10 01 13 13 10"}},
    {"clear request on a free channel is confirmed", {"10 01 13 00 00"}, {"10 01 17"}},
    {"data out of sequence resets", {"10 08 0B 04 33 33 00", "10 08 02 41"}, {"10 08 0F", "10 08 1B 05 01"}},
    {"P(R) beyond what was sent resets", {"10 08 0B 04 33 33 00", "10 08 60 41"}, {"10 08 0F", "10 08 1B 05 02"}},
    {"reset request is confirmed", {"10 08 0B 04 33 33 00", "10 08 1B 00 00"}, {"10 08 0F", "10 08 1F"}},
    {"call accepted in data transfer resets", {"10 08 0B 04 33 33 00", "10 08 0F"}, {"10 08 0F", "10 08 1B 05 1B"}},
    {"restart request clears and is confirmed", {"10 08 0B 04 33 33 00", "10 00 FB 00 00"}, {"10 08 0F", "10 00 FF"}},
    {"restart confirmation unasked restarts", {"10 00 FF"}, {"10 00 FB 01 11"}},
};

INSTANTIATE_TEST_SUITE_P(Dce, PacketErrorsTest, ::testing::ValuesIn(PACKET_ERRORS), testsupport::RowName{});

TEST_F(PacketHandlerTest, LostLinkClearsTheOtherSide) {
  LoopCall();
  // Only B's link goes down. A's interface survives, and its call is cleared with 09, the cause
  // also given for a line without a ready interface.
  b->Release();
  Settle();
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 13 09 00"}));
  EXPECT_EQ(lineB.Packets().Interface(*b->tei), nullptr);
}

TEST_F(PacketHandlerTest, UnansweredIncomingCallIsClearedAfterT11) {
  Send(*a, "10 08 0B 04 22 22 00");
  EXPECT_EQ(Heard(*b).size(), 1u);
  // B never answers, so T11 clears both sides with the same diagnostic, 31, but with different
  // causes. Each side then confirms on its own channel.
  Run(180 * kSecond);
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 13 13 31"}));
  EXPECT_EQ(Heard(*a), (std::vector<std::string>{"10 08 13 11 31"}));
  Send(*b, "10 01 17");
  Send(*a, "10 08 17");
  EXPECT_EQ(lineB.Packets().Interface(*b->tei)->Circuit(1), nullptr);
}

TEST_F(PacketHandlerTest, UnconfirmedClearIndicationIsRepeatedAfterT13) {
  LoopCall();
  Send(*a, "10 08 13 00 00");
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 13 00 00"}));
  // A is already finished, and only B's clear is outstanding. The repeat carries the time-out's
  // own cause and diagnostic, 13 32, in place of A's 00 00, and the channel is not freed until B
  // confirms.
  Run(60 * kSecond);
  EXPECT_EQ(Heard(*b), (std::vector<std::string>{"10 01 13 13 32"}));
  Send(*b, "10 01 17");
  EXPECT_EQ(lineB.Packets().Interface(*b->tei)->Circuit(1), nullptr);
}

// Without a fixed TEI, the test has the signalling terminal request one and uses that.
struct PacketLink {
  const char* name;
  std::optional<std::uint8_t> fixedTei;
};

// Not built on PacketHandlerTest, because the SetUp there confirms the restart that has to stay
// unanswered here.
class PacketRestartTest : public LineFixture, public ::testing::WithParamInterface<PacketLink> {
 protected:
  PacketRestartTest() : LineFixture(PacketLine("A", "111", "1111")) {}
};

TEST_P(PacketRestartTest, RestartIndicationRepeatsUntilConfirmed) {
  std::optional<std::uint8_t> tei = GetParam().fixedTei;
  if (!tei) {
    t.RequestTei();
    Settle();
    tei = t.tei;
  }
  TestTerminal& dte = bus.AddTerminal(tei, SAPI_PACKET);
  dte.Establish();
  Settle();
  ASSERT_TRUE(dte.established);
  // T10 runs out after 60 s, and the indication is repeated with a time-out cause. The interface
  // stays in Restarting, however long that lasts, until FF arrives.
  Run(60 * kSecond);
  std::vector<std::string> heard;
  for (const auto& info : dte.infos) heard.push_back(testsupport::Hex(info));
  EXPECT_EQ(heard, (std::vector<std::string>{"10 00 FB 07 00", "10 00 FB 01 34"}));
  EXPECT_EQ(line.Packets().Interface(*tei)->Restart(), RestartState::Restarting);
  dte.SendRaw({0x10, 0x00, 0xFF});
  Settle();
  EXPECT_EQ(line.Packets().Interface(*tei)->Restart(), RestartState::Ready);

  if (!testsupport::TsharkAvailable()) return;
  std::vector<std::string> causes;
  for (const auto& row : file.Fields({"x25.restart_cause", "x25.diagnostic"}, "x25"))
    causes.push_back(row[0] + "/" + row[1]);
  // tshark gives the diagnostic in decimal, so 52 is the 34 seen above; the last entry is the
  // confirmation, which has neither field.
  EXPECT_EQ(causes, (std::vector<std::string>{"0x07/0", "0x01/52", "/"}));
}

const PacketLink PACKET_LINKS[] = {{"automatic TEI", std::nullopt}, {"fixed TEI", FIXED_PACKET_TEI}};

INSTANTIATE_TEST_SUITE_P(Dce, PacketRestartTest, ::testing::ValuesIn(PACKET_LINKS), testsupport::RowName{});

// Uses the fixture's default line, on which the packet layer is off.
class PacketHandlerOff : public LineFixture {};

TEST_F(PacketHandlerOff, LineWithoutItAnswersNoPacketOnItsPacketLink) {
  t.RequestTei();
  Settle();
  TestTerminal& dte = bus.AddTerminal(t.tei, SAPI_PACKET);
  dte.Establish();
  Settle();
  // The link itself still comes up, since the setting governs only the packet layer above it; the
  // call request below then finds no interface and gets no reply.
  ASSERT_TRUE(dte.established);
  dte.SendRaw({0x10, 0x08, 0x0B, 0x04, 0x22, 0x22, 0x00});
  Settle();
  EXPECT_TRUE(dte.infos.empty());
  EXPECT_EQ(line.Packets().Interface(*t.tei), nullptr);
}

}  // namespace
}  // namespace sim::network::testing
