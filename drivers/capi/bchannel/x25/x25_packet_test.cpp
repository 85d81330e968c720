/*
 * Checks the packet functions against octets written out by hand and, where tshark is available,
 * against its reading of the same packets. Tables of cases drive the parameterized tests, and the
 * tshark tests reuse those tables, so a new row is covered by both. Data headers go through the
 * full round: the M bit is settled, the header written and numbered, then read back and
 * classified. The segment tests look at the edges where a block just fills its packets or leaves a
 * remainder.
 */
#include "x25_packet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "testsupport/hex.h"
#include "x25_tshark_check.h"

namespace {

using testsupport::BytesOfHex;
using testsupport::Hex;

// Input and expected result of one classification. The packet is hex text, and pr and ps are 0 for
// events that carry no sequence number.
struct ClassifyCase {
  const char* name;
  const char* packet;
  X25Direction direction;
  UCHAR modulus;
  UCHAR event;
  UCHAR pr;
  UCHAR ps;
};

// The same octets appear once per direction for 0x0B, since only the direction tells a call
// request from an incoming call. In the modulus 128 data row, 0x54 halves to P(S) 42 and 0x62 to
// P(R) 49. In modulus 8, 0x65 splits into P(R) 3 and the RNR type 0x05.
const ClassifyCase kClassifyCases[] = {
    {"OneOctet", "10", X25Direction::Received, 8, X25_EV_SHORT, 0, 0},
    {"TwoOctets", "10 01", X25Direction::Received, 8, X25_EV_TWO_OCTETS, 0, 0},
    {"IncomingCall", "10 01 0B 00 00", X25Direction::Received, 8, X25_EV_INCOMING_CALL, 0, 0},
    {"CallRequestFromUser", "10 01 0B 00 00", X25Direction::FromUser, 8, X25_EV_CALL_REQUEST, 0, 0},
    {"CallConnected", "10 01 0F", X25Direction::Received, 8, X25_EV_CALL_CONNECTED, 0, 0},
    {"ClearIndication", "10 01 13 00 00", X25Direction::Received, 8, X25_EV_CLEAR_INDICATION, 0, 0},
    {"ClearConfirmationFromUser", "10 01 17", X25Direction::FromUser, 8, X25_EV_CLEAR_CONFIRMATION_USER, 0, 0},
    {"ResetIndication", "10 01 1B 00 00", X25Direction::Received, 8, X25_EV_RESET_INDICATION, 0, 0},
    {"ResetConfirmation", "10 01 1F", X25Direction::Received, 8, X25_EV_RESET_CONFIRMATION, 0, 0},
    {"Interrupt", "10 01 23 41", X25Direction::Received, 8, X25_EV_INTERRUPT, 0, 0},
    {"InterruptConfirmationFromUser", "10 01 27", X25Direction::FromUser, 8, X25_EV_INTERRUPT_CONFIRMATION, 0, 0},
    {"RrModulus8", "10 01 A1", X25Direction::Received, 8, X25_EV_RR, 5, 0},
    {"RnrModulus8", "10 01 65", X25Direction::Received, 8, X25_EV_RNR, 3, 0},
    {"DataModulus8", "10 01 76 41", X25Direction::Received, 8, X25_EV_DATA, 3, 3},
    {"DataFromUser", "10 01 00 41", X25Direction::FromUser, 8, X25_EV_DATA_USER, 0, 0},
    {"DataModulus128", "20 01 54 62 41", X25Direction::Received, 128, X25_EV_DATA, 49, 42},
    {"RrModulus128", "20 01 01 FE", X25Direction::Received, 128, X25_EV_RR, 127, 0},
    {"RrModulus128WithoutItsFourthOctet", "20 01 01", X25Direction::Received, 128, X25_EV_OTHER, 0, 0},
    {"Diagnostic", "10 00 F1 28", X25Direction::Received, 8, X25_EV_OTHER, 0, 0},
    {"RejIsOther", "10 01 09", X25Direction::Received, 8, X25_EV_OTHER, 0, 0},
};

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

// Sequence numbers are compared for every event, so a value left over in a packet without them
// would show.
TEST_P(Classify, GivesTheEventAndSequenceNumbers) {
  const ClassifyCase& c = GetParam();
  const auto packet = BytesOfHex(c.packet);
  const X25Classified got = X25ClassifyPacket(packet, c.direction, c.modulus);
  EXPECT_EQ(got.event, c.event) << c.packet;
  EXPECT_EQ(got.pr, c.pr) << c.packet;
  EXPECT_EQ(got.ps, c.ps) << c.packet;
}

// The case name becomes part of the test name, so it must be unique in its table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Packets, Classify, ::testing::ValuesIn(kClassifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One call of X25WriteControlPacket and the octets expected from it. The logical channel is no
// field, because BuiltControl uses 3 throughout.
struct ControlCase {
  const char* name;
  UCHAR type;
  UCHAR cause;
  UCHAR modulus;
  UCHAR vr;
  const char* bytes;
  const char* tsharkType;  // x25.type as tshark shows it
};

// The restart rows expect channel 00 although 3 is passed in, which shows the override. V(R) 5
// gives 0xA1 (5 shifted left by five, plus 0x01), V(R) 2 gives 0x45 for RNR, and in modulus 128
// V(R) 100 gives 0xC8 in the fourth octet.
const ControlCase kControlCases[] = {
    {"RrModulus8", X25_RR, 0, 8, 5, "10 03 A1", "0x01"},
    {"RnrModulus8", X25_RNR, 0, 8, 2, "10 03 45", "0x05"},
    {"RrModulus128", X25_RR, 0, 128, 100, "20 03 01 C8", "0x01"},
    {"ClearRequest", X25_CLEAR_REQUEST, 3, 8, 0, "10 03 13 03 00", "0x13"},
    {"ResetRequest", X25_RESET_REQUEST, 0, 8, 0, "10 03 1B 00 00", "0x1b"},
    {"ClearConfirmation", X25_CLEAR_CONFIRMATION, 0, 8, 0, "10 03 17", "0x17"},
    {"ResetConfirmation", X25_RESET_CONFIRMATION, 0, 8, 0, "10 03 1F", "0x1f"},
    {"InterruptConfirmation", X25_INTERRUPT_CONFIRMATION, 0, 8, 0, "10 03 27", "0x27"},
    {"RestartRequest", X25_RESTART_REQUEST, 0, 8, 0, "10 00 FB 00 00", "0xfb"},
    {"RestartConfirmation", X25_RESTART_CONFIRMATION, 0, 128, 0, "20 00 FF", "0xff"},
};

// Cuts the buffer to the returned length, so a wrong length shows up as missing or surplus octets
// in the comparison.
std::vector<UCHAR> BuiltControl(const ControlCase& c) {
  std::array<UCHAR, X25_CONTROL_PACKET_MAX> out{};
  const USHORT length = X25WriteControlPacket(out, c.type, c.cause, 3, c.modulus, c.vr);
  return {out.begin(), out.begin() + length};
}

class ControlPacket : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlPacket, HasTheOctetsOfItsType) {
  EXPECT_EQ(Hex(BuiltControl(GetParam())), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Types, ControlPacket, ::testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Packets are built in table order and tshark gives a row for each, so one index serves the rows,
// the packets and the cases.
TEST(ControlPackets, TsharkReadsEachAsItsType) {
  std::vector<std::vector<UCHAR>> packets;
  for (const auto& c : kControlCases) packets.push_back(BuiltControl(c));
  const auto rows = x25test::TsharkX25Fields(packets, {"x25.type", "_ws.malformed", "_ws.expert.severity"});
  // Without tshark the test counts as skipped, not as failed.
  if (rows.empty()) GTEST_SKIP() << "tshark is not installed";
  ASSERT_EQ(rows.size(), packets.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // tshark shows the type without P(R), which is why the RR packet with 0xA1 is expected as
    // 0x01.
    EXPECT_EQ(rows[i][0], kControlCases[i].tsharkType) << kControlCases[i].name << ": " << Hex(packets[i]);
    EXPECT_EQ(rows[i][1], "") << kControlCases[i].name << " is malformed to tshark";
  }
}

// A length of 0 is the only sign that a type is not built here, so callers have to look at it
// before sending.
TEST(ControlPackets, OtherTypesBuildNothing) {
  std::array<UCHAR, X25_CONTROL_PACKET_MAX> out{};
  EXPECT_EQ(X25WriteControlPacket(out, X25_CALL_REQUEST, 0, 1, 8, 0), 0);
  EXPECT_EQ(X25WriteControlPacket(out, X25_INTERRUPT, 0, 1, 8, 0), 0);
}

// The frame has five octets and the answer quotes 01 80 41 only, behind the four fixed octets.
TEST(Diagnostic, AnswersAFrameWithItsFirstThreeOctets) {
  std::array<UCHAR, X25_CONTROL_PACKET_MAX> out{};
  const auto frame = BytesOfHex("01 80 41 42 43");
  const USHORT length = X25BuildDiagnostic(out, 8, frame);
  const std::vector<UCHAR> packet(out.begin(), out.begin() + length);
  EXPECT_EQ(Hex(packet), "10 00 F1 28 01 80 41");
  const auto rows = x25test::TsharkX25Fields({packet}, {"x25.type", "x25.diagnostic"});
  if (rows.empty()) return;
  EXPECT_EQ(rows[0][0], "0xf1");
  // tshark prints the diagnostic code in decimal: 0x28 is 40.
  EXPECT_EQ(rows[0][1], "40");
  // A frame shorter than three octets is quoted as far as it goes.
  EXPECT_EQ(X25BuildDiagnostic(out, 128, BytesOfHex("01")), 5);
}

// The bits are those asked for, while header holds the octets after X25MoreData has decided
// whether M may stay. The send packet size is 128 in the tests using these cases.
struct DataCase {
  const char* name;
  UCHAR modulus;
  X25DataBits bits;
  USHORT dataLength;
  UCHAR ps;
  UCHAR pr;
  const char* header;
};

// In the row with Q and D, 0xD0 is the GFI 0x10 with 0x80 and 0x40 added. The third octet 0x12 is
// M (0x10) with P(S) 1 shifted left, and becomes 0x02 when 127 octets are too few for M. In the
// last row P(S) 3 gives 0x06, and P(R) 1 with M gives 0x03.
const DataCase kDataCases[] = {
    {"PlainModulus8", 8, {false, false, false}, 10, 2, 5, "10 07 A4"},
    {"QAndDModulus8", 8, {true, true, false}, 10, 0, 0, "D0 07 00"},
    {"MOnAFullPacket", 8, {false, false, true}, 128, 1, 0, "10 07 12"},
    {"MNotOnAShortPacket", 8, {false, false, true}, 127, 1, 0, "10 07 02"},
    {"MWithDOnAShortPacket", 8, {false, true, true}, 10, 1, 0, "50 07 12"},
    {"Modulus128", 128, {false, false, false}, 10, 100, 99, "20 07 C8 C6"},
    {"MModulus128ShortBlock", 128, {false, false, true}, 64, 0, 0, "20 07 00 00"},
    {"MModulus128FullBlock", 128, {false, false, true}, 128, 3, 1, "20 07 06 03"},
};

class DataHeader : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataHeader, CarriesTheBitsAndSequenceNumbers) {
  const DataCase& c = GetParam();
  X25DataBits bits = c.bits;
  // X25WriteDataHeader writes M as given, so the decision has to be made before it.
  bits.m = X25MoreData(c.bits, c.dataLength, 128, c.modulus);
  std::vector<UCHAR> header(X25DataHeaderLength(c.modulus));
  X25WriteDataHeader(header, 7, c.modulus, bits);
  // Must follow the header write, which sets the sequence numbers to 0.
  X25WriteSequence(header, c.modulus, c.ps, c.pr);
  EXPECT_EQ(Hex(header), c.header);
  // Compared with the settled bits, not with c.bits, as M may have been dropped on the way.
  const X25DataBits read = X25ReadDataBits(header, c.modulus);
  EXPECT_EQ(read.q, bits.q);
  EXPECT_EQ(read.d, bits.d);
  EXPECT_EQ(read.m, bits.m);
  // The bare header is enough to classify, as its 3 or 4 octets are just the length needed for its
  // modulus.
  const X25Classified classified = X25ClassifyPacket(header, X25Direction::Received, c.modulus);
  EXPECT_EQ(classified.event, X25_EV_DATA);
  EXPECT_EQ(classified.ps, c.ps);
  EXPECT_EQ(classified.pr, c.pr);
}

INSTANTIATE_TEST_SUITE_P(Bits, DataHeader, ::testing::ValuesIn(kDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataHeader, TsharkReadsTheBitsAndSequenceNumbers) {
  std::vector<std::vector<UCHAR>> packets;
  for (const auto& c : kDataCases) {
    if (c.modulus != 8) continue;  // tshark guesses the modulus of a lone packet from its GFI alone
    X25DataBits bits = c.bits;
    bits.m = X25MoreData(c.bits, c.dataLength, 128, c.modulus);
    // Three octets for the modulus 8 header, then filler data. The writers get the whole packet
    // but touch only its header.
    std::vector<UCHAR> packet(3 + c.dataLength, 0x41);
    X25WriteDataHeader(packet, 7, c.modulus, bits);
    X25WriteSequence(packet, c.modulus, c.ps, c.pr);
    packets.push_back(packet);
  }
  const auto rows = x25test::TsharkX25Fields(packets, {"x25.q", "x25.d", "x25.m", "x25.p_s", "x25.p_r", "x25.lcn"});
  if (rows.empty()) GTEST_SKIP() << "tshark is not installed";
  ASSERT_EQ(rows.size(), packets.size());
  // Counts packets, not cases, because the modulus 128 cases have none; both loops must skip the
  // same cases to stay in step.
  std::size_t row = 0;
  for (const auto& c : kDataCases) {
    if (c.modulus != 8) continue;
    // Expected bits come from the packet itself, since c.bits may still ask for an M that was not
    // sent.
    const X25DataBits bits = X25ReadDataBits(packets[row], 8);
    const auto flag = [](bool set) { return std::string(set ? "1" : "0"); };
    EXPECT_EQ(rows[row][0], flag(bits.q)) << c.name;
    EXPECT_EQ(rows[row][1], flag(bits.d)) << c.name;
    EXPECT_EQ(rows[row][2], flag(bits.m)) << c.name;
    EXPECT_EQ(rows[row][3], std::to_string(c.ps)) << c.name;
    EXPECT_EQ(rows[row][4], std::to_string(c.pr)) << c.name;
    EXPECT_EQ(rows[row][5], "7") << c.name;
    ++row;
  }
}

TEST(Segments, ABlockOfTwoKilobytesOnPacketSize128IsSixteenPacketsWithMOnAllButTheLast) {
  // 2048 is exactly 16 times 128, so the rounding up must not add an empty seventeenth packet.
  ASSERT_EQ(X25SegmentCount(2048, 128), 16);
  for (USHORT i = 0; i < 16; ++i) {
    const X25Segment s = X25SegmentOf(2048, 128, false, i);
    EXPECT_EQ(s.offset, i * 128);
    EXPECT_EQ(s.length, 128);
    // The layer sets M itself on packets 0 to 14, even though the user asked for none.
    EXPECT_EQ(s.more, i < 15) << "packet " << i;
  }
  // The user's M goes with the last packet.
  EXPECT_TRUE(X25SegmentOf(2048, 128, true, 15).more);
}

TEST(Segments, TheLastPacketCarriesWhatIsLeft) {
  // 300 octets make two full packets and one of 44 at offset 256.
  ASSERT_EQ(X25SegmentCount(300, 128), 3);
  const X25Segment last = X25SegmentOf(300, 128, false, 2);
  EXPECT_EQ(last.offset, 256);
  EXPECT_EQ(last.length, 44);
  EXPECT_FALSE(last.more);
  // A block that just fills one packet is not split.
  EXPECT_EQ(X25SegmentCount(128, 128), 1);
  EXPECT_EQ(X25SegmentCount(0, 128), 1);
  // An unsplit block passes the user's M on as it is; whether a short packet may carry it is left
  // to X25MoreData.
  const X25Segment whole = X25SegmentOf(100, 128, true, 0);
  EXPECT_EQ(whole.length, 100);
  EXPECT_TRUE(whole.more);
}

}  // namespace
