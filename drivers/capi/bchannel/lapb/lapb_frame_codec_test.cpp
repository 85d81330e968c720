/*
 * Checks the frame codec against literal octets, in both directions and for both protocols. One
 * table feeds the header writers and compares their output as hex text; the other feeds received
 * octets to LapbClassifyFrame and compares the fields of its verdict. LinkOf builds the link for
 * each case with fixed addresses, so the expected octets in the tables hold only for those
 * addresses. Two single tests cover what the tables have no column for: the derived V.120 address
 * octets and the flags of the V.120 header.
 */
#include "lapb_frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lapb_events.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace {

using testsupport::BytesOfHex;
using testsupport::Hex;

// X.75 with addresses A = 03 and B = 01; V.120 with A = 0x1F, B = 0x05,
// whose address octets are 28 and 3F.
LapbLinkRecord LinkOf(USHORT b2, USHORT modulus, bool originator) {
  // The role is set after LapbLinkConfigure, which clears the whole record and would wipe it.
  LapbLinkRecord link{};
  if (b2 == B2_V120) {
    LapbLinkConfigure(link, b2, 0x1F, 0x05, modulus, 7, 7);
  } else {
    LapbLinkConfigure(link, b2, 0x03, 0x01, modulus, 7, 7);
  }
  link.originator = originator ? 1 : 0;
  return link;
}

// Runs a writer on a zeroed buffer of the longest header and gives hex text of just the octets it
// reports, so a wrong return value fails the comparison as well as a wrong octet.
template <typename Write>
std::string Written(Write write) {
  UCHAR out[LAPB_MAX_HEADER]{};
  const USHORT length = write(out);
  return Hex({out, length});
}

TEST(LapbHeaders, V120AddressOctetsComeFromTheConfiguredAddresses) {
  const LapbLinkRecord link = LinkOf(B2_V120, 8, false);
  // B = 05 shifted left three places gives 28, leaving the two low bits for C/R and the address
  // end; A = 1F shifted once with the low bit set gives 3F.
  EXPECT_EQ(link.v120Octet1, 0x28);
  EXPECT_EQ(link.v120Octet2, 0x3F);
}

struct HeaderCase {
  const char* name;
  USHORT b2;
  USHORT modulus;
  bool originator;
  char frame;  // 'U', 'S' or 'I'
  UCHAR code;
  bool command;
  USHORT pf;
  USHORT ns;
  USHORT nr;
  USHORT flags;
  const char* expected;
};

class LapbHeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(LapbHeaderTable, WritesTheOctets) {
  const HeaderCase& c = GetParam();
  const LapbLinkRecord link = LinkOf(c.b2, c.modulus, c.originator);
  const std::string written = Written([&](UCHAR* out) -> USHORT {
    switch (c.frame) {
      case 'U':
        return LapbWriteUHeader(link, out, c.code, c.command, c.pf);
      case 'S':
        return LapbWriteSHeader(link, out, c.code, c.command, c.pf, c.nr);
      default:
        return LapbWriteIHeader(link, out, c.ns, c.nr, c.flags);
    }
  });
  EXPECT_EQ(written, c.expected);
}

const HeaderCase kHeaders[] = {
    {"sabm of the originator carries B", B2_X75, 8, true, 'U', LAPB_SABM, true, 1, 0, 0, 0, "01 3F"},
    {"sabm of the answering side carries A", B2_X75, 8, false, 'U', LAPB_SABM, true, 1, 0, 0, 0, "03 3F"},
    {"ua of the answering side carries B", B2_X75, 8, false, 'U', LAPB_UA, false, 1, 0, 0, 0, "01 73"},
    {"sabme modulus 128", B2_X75, 128, true, 'U', LAPB_SABME, true, 1, 0, 0, 0, "01 7F"},
    {"dm without final bit", B2_X75, 8, true, 'U', LAPB_DM, false, 0, 0, 0, 0, "03 0F"},
    {"rr response modulus 8", B2_X75, 8, false, 'S', LAPB_RR, false, 1, 0, 5, 0, "01 B1"},
    {"rej command modulus 8", B2_X75, 8, false, 'S', LAPB_REJ, true, 0, 0, 7, 0, "03 E9"},
    {"rnr response modulus 128", B2_X75, 128, false, 'S', LAPB_RNR, false, 1, 0, 100, 0, "01 05 C9"},
    {"i frame modulus 8", B2_X75, 8, false, 'I', 0, true, 0, 3, 6, 0, "03 C6"},
    {"i frame modulus 128", B2_X75, 128, true, 'I', 0, true, 0, 127, 64, 0, "01 FE 80"},
    {"v120 command", B2_V120, 128, false, 'U', LAPB_SABME, true, 1, 0, 0, 0, "28 3F 7F"},
    {"v120 response", B2_V120, 128, false, 'U', LAPB_UA, false, 1, 0, 0, 0, "2A 3F 73"},
    {"v120 i frame modulus 128", B2_V120, 128, false, 'I', 0, true, 0, 2, 3, 0, "28 3F 04 06 83"},
    {"v120 i frame with break", B2_V120, 128, false, 'I', 0, true, 0, 0, 0, 0x10, "28 3F 00 00 C3"},
    {"v120 modulus 8 keeps the two-octet address", B2_V120, 8, false, 'I', 0, true, 0, 1, 2, 0, "28 3F 42 83"},
    {"v120 s frame modulus 8", B2_V120, 8, false, 'S', LAPB_RR, false, 0, 0, 1, 0, "2A 3F 21"},
};

// A TEST_P has no cases until it is instantiated; new rows in kHeaders are picked up from here
// without further changes.
INSTANTIATE_TEST_SUITE_P(Frames, LapbHeaderTable, ::testing::ValuesIn(kHeaders), testsupport::RowName{});

// The fields from command on have defaults so that rows for ignored frames can stop after kind.
struct ClassifyCase {
  const char* name;
  USHORT b2;
  USHORT modulus;
  bool originator;
  bool xidAccepted;
  const char* octets;
  LapbFrameKind kind;
  bool command = false;
  bool lengthOk = false;
  USHORT event = 0;
  USHORT ns = 0;
  USHORT nr = 0;
  USHORT pf = 0;
};

class LapbClassifyTable : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(LapbClassifyTable, JudgesTheFrame) {
  const ClassifyCase& c = GetParam();
  const LapbLinkRecord link = LinkOf(c.b2, c.modulus, c.originator);
  const auto octets = BytesOfHex(c.octets);
  // An exact-size copy, so that a read past the frame is caught.
  const std::vector<UCHAR> frame(octets.begin(), octets.end());
  const LapbReceivedFrame r =
      LapbClassifyFrame(link, frame.data(), static_cast<USHORT>(frame.size()), c.xidAccepted);
  EXPECT_EQ(r.kind, c.kind) << c.octets;
  // The other fields of an ignored frame have no meaning and may be partly filled, so they are not
  // compared.
  if (c.kind == LapbFrameKind::Ignored) return;
  EXPECT_EQ(r.command, c.command);
  EXPECT_EQ(r.lengthOk, c.lengthOk);
  if (c.kind != LapbFrameKind::I) {
    EXPECT_EQ(r.event, c.event);
  }
  EXPECT_EQ(r.ns, c.ns);
  EXPECT_EQ(r.nr, c.nr);
  EXPECT_EQ(r.pf, c.pf);
}

using K = LapbFrameKind;
// Most rows use the answering side, whose own commands carry 03: a peer's command then starts with
// 01 and its response with 03. That is why 03 3F, a SABM marked as a response, is ignored. In the
// cut modulus 128 frame 01 FE, N(S) is still read as 127 while N(R) and P fall to 0 and lengthOk
// is false. The RNR command with P = 1 expects the RR command event with P plus 1, the index of
// RNR.
const ClassifyCase kClassify[] = {
    {"sabm command from the peer", B2_X75, 8, false, false, "01 3F", K::U, true, true, LAPB_EV_SABM, 0, 0, 1},
    {"sabm with address a is a response and ignored", B2_X75, 8, false, false, "03 3F", K::Ignored},
    {"sabme on a modulus 8 link is ignored", B2_X75, 8, false, false, "01 7F", K::Ignored},
    {"sabm on a modulus 128 link is ignored", B2_X75, 128, false, false, "01 3F", K::Ignored},
    {"unknown address", B2_X75, 8, false, false, "05 3F", K::Ignored},
    {"x75 address without ea bit", B2_X75, 8, false, false, "02 3F 00", K::Ignored},
    {"ua with final bit", B2_X75, 8, true, false, "01 73", K::U, false, true, LAPB_EV_UA, 0, 0, 1},
    {"ua without final bit is ignored", B2_X75, 8, true, false, "01 63", K::Ignored},
    {"dm command is ignored", B2_X75, 8, true, false, "03 1F", K::Ignored},
    {"dm final", B2_X75, 8, true, false, "01 1F", K::U, false, true, LAPB_EV_DM_FINAL, 0, 0, 1},
    {"disc too long", B2_X75, 8, false, false, "01 53 00", K::U, true, false, LAPB_EV_DISC, 0, 0, 1},
    {"frmr modulus 8", B2_X75, 8, true, false, "01 97 00 00 00", K::U, false, true, LAPB_EV_FRMR, 0, 0, 1},
    {"frmr short", B2_X75, 8, true, false, "01 97 00 00", K::U, false, false, LAPB_EV_FRMR, 0, 0, 1},
    {"frmr modulus 128", B2_X75, 128, true, false, "01 87 00 00 00 00 00", K::U, false, true, LAPB_EV_FRMR, 0, 0,
     0},
    {"xid not taken without the manufacturer entity", B2_X75, 8, false, false, "01 BF 82 80", K::Ignored},
    {"xid command", B2_X75, 8, false, true, "01 BF 82 80", K::U, true, true, LAPB_EV_XID_COMMAND, 0, 0, 1},
    {"rr response modulus 8", B2_X75, 8, false, false, "03 B1", K::S, false, true, LAPB_EV_RR_RESPONSE_F, 0, 5, 1},
    {"rnr command modulus 128", B2_X75, 128, false, false, "01 05 C9", K::S, true, true,
     LAPB_EV_RR_COMMAND_P + 1, 0, 100, 1},
    {"s frame modulus 128 without second octet", B2_X75, 128, false, false, "01 01", K::S, true, false,
     LAPB_EV_RR_COMMAND, 0, 0, 0},
    {"unknown s code", B2_X75, 8, false, false, "01 0D", K::Ignored},
    {"i frame modulus 8", B2_X75, 8, false, false, "01 D6 41", K::I, true, true, 0, 3, 6, 1},
    {"i frame modulus 128", B2_X75, 128, false, false, "01 FE 81 41", K::I, true, true, 0, 127, 64, 1},
    {"i frame modulus 128 cut in its control", B2_X75, 128, false, false, "01 FE", K::I, true, false, 0, 127, 0,
     0},
    {"v120 sabme", B2_V120, 128, false, false, "28 3F 7F", K::U, true, true, LAPB_EV_SABM, 0, 0, 1},
    {"v120 one-octet address is ignored", B2_V120, 8, false, false, "29 3F", K::Ignored},
    {"v120 other address", B2_V120, 128, false, false, "28 3D 7F", K::Ignored},
    {"v120 i frame modulus 8", B2_V120, 8, false, false, "28 3F 42 83 41", K::I, true, true, 0, 1, 2, 0},
    {"v120 address alone", B2_V120, 8, false, false, "28 3F", K::Ignored},
};

// The prefix may repeat that of the header table because the fixture name is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(Frames, LapbClassifyTable, ::testing::ValuesIn(kClassify), testsupport::RowName{});

TEST(LapbClassify, V120HeaderGivesBreakAndErrorFlags) {
  const LapbLinkRecord link = LinkOf(B2_V120, 128, false);
  // C3 has the break bit and neither error bit. Two address octets, two control octets and the
  // header put the information field at offset 5.
  const std::vector<UCHAR> withBreak{0x28, 0x3F, 0x00, 0x00, 0xC3, 0x41};
  const LapbReceivedFrame r = LapbClassifyFrame(link, withBreak.data(), 6, false);
  EXPECT_EQ(r.dataFlags, DATA_B3_FLAG_BREAK);
  EXPECT_EQ(r.infoOffset, 5);
  const std::vector<UCHAR> withError{0x28, 0x3F, 0x00, 0x00, 0x87};
  EXPECT_EQ(LapbClassifyFrame(link, withError.data(), 5, false).dataFlags, V120_FLAG_ERROR);
}

}  // namespace
