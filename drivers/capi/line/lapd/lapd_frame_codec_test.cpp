/*
 * Checks the frame codec octet by octet in both directions. The build tests compare each header
 * with its expected hex text. The receive tests feed tables of literal frames to the two
 * classifiers, one row for each rule or limit, and compare the kind and event that come back. The
 * tables are run as the user side; separate tests cover the inverted C/R meaning of the network
 * side and the extracted sequence numbers. The classifiers keep no state, so rows can be added or
 * reordered freely.
 */
#include "lapd_frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lapd_codes.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace {

using testsupport::Hex;
using Octets = std::vector<UCHAR>;

// The buffer is passed by reference and copied only in the body, after the builder in the second
// argument has written to it. The order in which the arguments are evaluated therefore does not
// matter.
Octets Header(UCHAR (&buffer)[12], USHORT length) { return Octets(buffer, buffer + length); }

// One buffer serves all the builds. Only the returned length is compared, so octets left over from
// a longer header do not disturb a shorter one, and a wrong length shows up as a wrong text.
TEST(LapdFrameBuild, HeadersCarryAddressControlAndSequenceNumbersAsOnTheLine) {
  UCHAR h[12]{};
  // SABME P=1 as a user-side command to SAPI 0 / TEI 64.
  EXPECT_EQ(Hex(Header(h, LapdBuildU(h, 0, 64, LapdCrBit(true, false), LAPD_SABME, 1))), "00 81 7F");
  // UA F=1 as a user-side response.
  EXPECT_EQ(Hex(Header(h, LapdBuildU(h, 0, 64, LapdCrBit(false, false), LAPD_UA, 1))), "02 81 73");
  // RR response N(R)=5 F=1; REJ command N(R)=127 P=0 on SAPI 16.
  EXPECT_EQ(Hex(Header(h, LapdBuildS(h, 0, 64, true, LAPD_RR, 5, 1))), "02 81 01 0B");
  // The C/R bit is given directly here. SAPI 16 shifts to 0x40, TEI 100 to 0xC8 plus the end bit,
  // and N(R)=127 to 0xFE, the highest value that leaves P clear.
  EXPECT_EQ(Hex(Header(h, LapdBuildS(h, 16, 100, false, LAPD_REJ, 127, 0))), "40 C9 09 FE");
  // N(S)=3 becomes 0x06. N(R)=126 becomes 0xFC, and P=1 makes it 0xFD.
  EXPECT_EQ(Hex(Header(h, LapdBuildI(h, 0, 64, false, 3, 126, 1))), "00 81 06 FD");
  // Identity request with Ri 0x1234 (low octet first), Ai 127.
  EXPECT_EQ(Hex(Header(h, LapdBuildTei(h, TEI_IDENTITY_REQUEST, 0x1234, TEI_AI_GROUP))), "FC FF 03 0F 34 12 01 FF");
}

// Covers all four combinations: the bit is set exactly when the two flags are equal, so a command
// of one side looks like a response of the other.
TEST(LapdFrameBuild, NetworkSideInvertsTheCommandBit) {
  EXPECT_FALSE(LapdCrBit(true, false));
  EXPECT_TRUE(LapdCrBit(false, false));
  EXPECT_TRUE(LapdCrBit(true, true));
  EXPECT_FALSE(LapdCrBit(false, true));
}

// One received frame and its expected verdict. For kinds other than Event the expected event is 0,
// which proves that the classifier left the field untouched.
struct ReceiveCase {
  std::string name;
  Octets octets;
  USHORT status;
  LapdFrameKind kind;
  USHORT event;
  bool checkNr;
};

// GoogleTest finds this overload through the argument's type and uses it to print the parameter,
// so a failure shows the row's name and its octets in hex.
void PrintTo(const ReceiveCase& row, std::ostream* out) { *out << row.name << " [" << Hex(row.octets) << "]"; }

// Extends a header to a chosen total length. With 4 octets of header, 256 of information reach the
// limit of 260 exactly and 257 exceed it by one. The filler value has no effect on the verdict,
// because the information is not examined.
Octets WithInformation(Octets head, size_t informationLength) {
  head.resize(head.size() + informationLength, 0x5A);
  return head;
}

// Commands of the network carry C/R 1 (0x02 in octet 1); its responses 0.
const ReceiveCase kReceiveCases[] = {
    {"too short", {0x02, 0x81}, 0, LapdFrameKind::Discarded, 0, false},
    {"crc error", {0x02, 0x81, 0x7F}, 0x08, LapdFrameKind::Discarded, 0, false},
    {"overflow", {0x02, 0x81, 0x7F}, 0x04, LapdFrameKind::Discarded, 0, false},
    {"aborted", {0x02, 0x81, 0x7F}, 0x10, LapdFrameKind::Discarded, 0, false},
    {"address octet 1 extended", {0x03, 0x81, 0x7F}, 0, LapdFrameKind::Discarded, 0, false},
    {"address octet 2 not last", {0x02, 0x80, 0x7F}, 0, LapdFrameKind::Discarded, 0, false},
    {"tei management whatever its control", {0xFE, 0xFF, 0x13}, 0, LapdFrameKind::TeiManagement, 0, false},
    {"sabme", {0x02, 0x81, 0x7F}, 0, LapdFrameKind::Event, EV_SABME, false},
    {"sabme as response", {0x00, 0x81, 0x7F}, 0, LapdFrameKind::Event, EV_UNDEFINED, false},
    {"sabme of 4 octets", {0x02, 0x81, 0x7F, 0x00}, 0, LapdFrameKind::Event, EV_WRONG_LENGTH, false},
    {"disc", {0x02, 0x81, 0x53}, 0, LapdFrameKind::Event, EV_DISC, false},
    {"ua f1", {0x00, 0x81, 0x73}, 0, LapdFrameKind::Event, EV_UA_F1, false},
    {"ua f0", {0x00, 0x81, 0x63}, 0, LapdFrameKind::Event, EV_UA_F0, false},
    {"ua as command", {0x02, 0x81, 0x73}, 0, LapdFrameKind::Event, EV_UNDEFINED, false},
    {"dm f1", {0x00, 0x81, 0x1F}, 0, LapdFrameKind::Event, EV_DM_F1, false},
    {"dm f0", {0x00, 0x81, 0x0F}, 0, LapdFrameKind::Event, EV_DM_F0, false},
    {"frmr of 6 octets", {0x00, 0x81, 0x87, 0x01, 0x00, 0x00}, 0, LapdFrameKind::Event, EV_FRMR, false},
    {"frmr of 8 octets", {0x00, 0x81, 0x87, 0x01, 0x00, 0x00, 0x00, 0x01}, 0, LapdFrameKind::Event, EV_WRONG_LENGTH,
     false},
    {"frmr of 3 octets", {0x00, 0x81, 0x87}, 0, LapdFrameKind::Event, EV_WRONG_LENGTH, false},
    {"xid", {0x02, 0x81, 0xAF, 0x01}, 0, LapdFrameKind::Ignored, 0, false},
    {"undefined u control", {0x02, 0x81, 0x23}, 0, LapdFrameKind::Event, EV_UNDEFINED, false},
    {"ui command with information", {0x02, 0xFF, 0x03, 0x08}, 0, LapdFrameKind::UnitData, 0, false},
    {"ui command without information", {0x02, 0xFF, 0x03}, 0, LapdFrameKind::Ignored, 0, false},
    {"ui response", {0x00, 0xFF, 0x03, 0x08}, 0, LapdFrameKind::Ignored, 0, false},
    {"rr command p1", {0x02, 0x81, 0x01, 0x03}, 0, LapdFrameKind::Event, EV_RR | EV_COMMAND | EV_PF1, true},
    {"rnr response f0", {0x00, 0x81, 0x05, 0x02}, 0, LapdFrameKind::Event, EV_RNR | EV_RESPONSE | EV_PF0, true},
    {"rej response f1", {0x00, 0x81, 0x09, 0x03}, 0, LapdFrameKind::Event, EV_REJ | EV_RESPONSE | EV_PF1, true},
    {"s frame of 5 octets", {0x02, 0x81, 0x01, 0x02, 0x00}, 0, LapdFrameKind::Event, EV_WRONG_LENGTH, false},
    {"s frame of 3 octets", {0x02, 0x81, 0x01}, 0, LapdFrameKind::Event, EV_WRONG_LENGTH, false},
    {"srej control", {0x02, 0x81, 0x0D, 0x02}, 0, LapdFrameKind::Event, EV_UNDEFINED, false},
    {"i frame", {0x02, 0x81, 0x00, 0x00, 0x08}, 0, LapdFrameKind::Event, EV_I_FRAME, true},
    {"i frame without information", {0x02, 0x81, 0x00, 0x00}, 0, LapdFrameKind::Event, EV_I_FRAME, true},
    {"i frame of 3 octets", {0x02, 0x81, 0x00}, 0, LapdFrameKind::Event, EV_WRONG_LENGTH, false},
    {"i frame as response", {0x00, 0x81, 0x00, 0x00, 0x08}, 0, LapdFrameKind::Event, EV_UNDEFINED, false},
    {"i frame of 260 octets", WithInformation({0x02, 0x81, 0x00, 0x00}, 256), 0, LapdFrameKind::Event, EV_I_FRAME,
     true},
    {"i frame of 261 octets", WithInformation({0x02, 0x81, 0x00, 0x00}, 257), 0, LapdFrameKind::Event,
     EV_I_TOO_LONG, false},
    {"i frame cut by layer 1", WithInformation({0x02, 0x81, 0x00, 0x00}, 255), 0x02, LapdFrameKind::Event,
     EV_I_TOO_LONG, false},
};

// Empty because the rows need no common setup; it only gives TEST_P access to its parameter.
class LapdFrameReceive : public ::testing::TestWithParam<ReceiveCase> {};

// Classifies as the user side, so in these rows 0x02 in the first octet means a command and 0x00 a
// response. A row copied from a network-side trace would need that bit inverted.
TEST_P(LapdFrameReceive, ClassifiesAsItsTypeAndLengthSay) {
  const ReceiveCase& row = GetParam();
  const LapdReceived received =
      LapdClassifyFrame(row.octets.data(), static_cast<USHORT>(row.octets.size()), row.status, false);
  EXPECT_EQ(received.kind, row.kind) << Hex(row.octets);
  // Printed in hex so that the base event and its flag bits can be told apart: 0x1C60 is RR with
  // the command and P=1 flags.
  EXPECT_EQ(received.event, row.event) << std::hex << "event 0x" << received.event;
  EXPECT_EQ(received.checkNr, row.checkNr);
}

INSTANTIATE_TEST_SUITE_P(Frames, LapdFrameReceive, ::testing::ValuesIn(kReceiveCases), testsupport::RowName{});

// Shares its suite name with the fixture above without a clash, as the parameterised runs are
// registered under the Frames/ prefix.
TEST(LapdFrameReceive, ReadsSequenceNumbersAndPollBit) {
  // 0x0A holds N(S)=5 above a clear low bit. 0xFF holds N(R)=127, the largest value, with P=1, so
  // a shift that is off by one would show.
  const Octets frame{0x02, 0x81, 0x0A, 0xFF, 0x08};
  const LapdReceived received = LapdClassifyFrame(frame.data(), 5, 0, false);
  EXPECT_EQ(received.ns, 5);
  EXPECT_EQ(received.nr, 127);
  EXPECT_EQ(received.pf, 1);
  EXPECT_TRUE(received.command);
  EXPECT_EQ(received.sapi, 0);
  EXPECT_EQ(received.tei, 64);
}

// The address octets are the reverse of the user-side rows: the same SABME with C/R 0 is undefined
// there, and so is the UA with C/R 1.
TEST(LapdFrameReceive, NetworkSideTakesCommandsWithCrZero) {
  const Octets sabme{0x00, 0x81, 0x7F};
  EXPECT_EQ(LapdClassifyFrame(sabme.data(), 3, 0, true).event, EV_SABME);
  const Octets ua{0x02, 0x81, 0x73};
  EXPECT_EQ(LapdClassifyFrame(ua.data(), 3, 0, true).event, EV_UA_F1);
}

// A frame already addressed to SAPI 63 / TEI 127. `event` is nonzero only for LinkEvent rows.
struct TeiCase {
  std::string name;
  Octets octets;
  TeiFrameKind kind;
  USHORT event;
};

void PrintTo(const TeiCase& row, std::ostream* out) { *out << row.name << " [" << Hex(row.octets) << "]"; }

// Rows differ from the valid first one in a single respect, such as C/R, control, entity or
// length, so each shows which check caught it. The 3-octet row is the shortest frame
// TeiClassifyFrame may be given, and it must be ignored without a read of the fourth octet.
const TeiCase kTeiCases[] = {
    {"assigned", {0xFE, 0xFF, 0x03, 0x0F, 0x34, 0x12, 0x02, 0x81}, TeiFrameKind::Message, 0},
    {"response of the network", {0xFC, 0xFF, 0x03, 0x0F, 0x34, 0x12, 0x02, 0x81}, TeiFrameKind::Ignored, 0},
    {"not ui", {0xFE, 0xFF, 0x13, 0x0F, 0x34, 0x12, 0x02, 0x81}, TeiFrameKind::LinkEvent, EV_UNDEFINED},
    {"other entity", {0xFE, 0xFF, 0x03, 0x0E, 0x34, 0x12, 0x02, 0x81}, TeiFrameKind::Ignored, 0},
    {"no entity octet", {0xFE, 0xFF, 0x03}, TeiFrameKind::Ignored, 0},
    {"one octet short", {0xFE, 0xFF, 0x03, 0x0F, 0x34, 0x12, 0x02}, TeiFrameKind::LinkEvent, EV_WRONG_LENGTH},
    {"one octet long", {0xFE, 0xFF, 0x03, 0x0F, 0x34, 0x12, 0x02, 0x81, 0x00}, TeiFrameKind::LinkEvent,
     EV_WRONG_LENGTH},
};

class TeiFrameReceive : public ::testing::TestWithParam<TeiCase> {};

TEST_P(TeiFrameReceive, ClassifiesByCommandControlEntityAndLength) {
  const TeiCase& row = GetParam();
  const TeiReceived received = TeiClassifyFrame(row.octets.data(), static_cast<USHORT>(row.octets.size()), false);
  EXPECT_EQ(received.kind, row.kind) << Hex(row.octets);
  EXPECT_EQ(received.event, row.event);
  // The message fields are filled only for this kind. The one such row has Ri octets 34 12, which
  // must be read as 0x1234, and its last octet 0x81 must come back whole, with the low bit still
  // in it.
  if (row.kind == TeiFrameKind::Message) {
    EXPECT_EQ(received.ri, 0x1234);
    EXPECT_EQ(received.type, TEI_IDENTITY_ASSIGNED);
    EXPECT_EQ(received.aiOctet, 0x81);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, TeiFrameReceive, ::testing::ValuesIn(kTeiCases), testsupport::RowName{});

}  // namespace
