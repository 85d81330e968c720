/*
 * Checks the frame code from both ends: hex frames go through SecParseFrame and must give the
 * expected event, and frames built by the writers must match hex octet for octet. ParsingStation
 * holds the parameters and certificate buffer that a receiver needs, so each test starts from
 * zeroed state. The table rows cover the choice of event for one frame at a time; the separate
 * tests cover the pad count, stored values, header layout, overflow and what remains after a
 * failure.
 */
#include "sec_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace {

using testsupport::BytesOfHex;
using testsupport::Hex;
using Octets = std::vector<UCHAR>;

// Each octet ends in a blank, so the result can be joined to further hex; Zeros(2) gives "00 00 ".
std::string Zeros(int count) {
  std::string hex;
  for (int k = 0; k < count; ++k) hex += "00 ";
  return hex;
}

// Code 0, length 13, text length 10, the ten text octets and version 1. These strings are
// initialized in order of definition, so they must stay above PARSE_ROWS, which is built from
// them.
const std::string IDENTIFIER = "00 00 0D 0A 53 41 53 20 32 38 30 39 39 32 00 01 ";
// Elements 1, 2, 3, 5 and a 3-octet certificate.
const std::string HELLO_BODY = "01 00 03 00 00 01  02 00 04 01 08 00 64  03 00 04 00 01 0A 02  05 00 01 00 "
                               "04 00 05 00 03 AA BB CC ";

// Receiver() hands out pointers into the station itself, so the station must outlive the receiver
// and anything in peer that refers to the certificate buffer. Repeated Parse calls on one station
// would add to the same peer parameters.
struct ParsingStation {
  SecurityParams own{};
  SecurityParams peer{};
  UCHAR peerCertificate[SEC_MAX_CERTIFICATE]{};
  BOOLEAN initiator = FALSE;
  SecReceiver Receiver() { return {&own, &peer, peerCertificate, initiator}; }
  SecParsedFrame Parse(const Octets& frame) {
    return SecParseFrame(Receiver(), frame.data(), static_cast<USHORT>(frame.size()));
  }
};

// The defaults describe a responder that asks for no response, does not encipher and has requested
// no new key; rows name only what differs.
struct ParseRow {
  std::string name;
  std::string frame;
  ULONG event;
  UCHAR ownChallengeRequest = 0;
  UCHAR ownEncrypt = 0;
  UCHAR ownNewKey = 0;
  BOOLEAN initiator = FALSE;
};

class SecFrameParse : public testing::TestWithParam<ParseRow> {};

TEST_P(SecFrameParse, GivesTheEventOfAWellFormedFrameElseAFrameError) {
  const ParseRow& row = GetParam();
  ParsingStation station;
  // These are the own settings RequiredElements looks at, so they must be in place before the
  // frame is parsed.
  station.own.challengeRequest = row.ownChallengeRequest;
  station.own.encrypt = row.ownEncrypt;
  station.own.control.newKey = row.ownNewKey;
  station.initiator = row.initiator;
  const Octets frame = BytesOfHex(row.frame);
  // Only the event is compared here; the hex dump identifies the frame when a row fails.
  EXPECT_EQ(station.Parse(frame).event, row.event) << Hex(frame);
}

// Many rows come in pairs that differ in one condition, so keep the rest of a frame valid when
// adding one, or it may fail for another reason. In the row for element 1 with length 4,
// substr(18) drops the first six octets of HELLO_BODY, three characters each, which are the
// regular element 1. The limit for counted octets is pinned by 64 (0x40, body length 0x41) passing
// and 65 failing. The control rows show that the same frame without a key is an error for a
// responder but complete for an initiator.
const ParseRow PARSE_ROWS[] = {
    {"hello", "00 20 " + IDENTIFIER + HELLO_BODY, SEC_EV_HELLO},
    {"answer", "00 40 " + IDENTIFIER + HELLO_BODY, SEC_EV_ANSWER},
    {"hello of version 7", "00 20 00 00 0D 0A 53 41 53 20 32 38 30 39 39 32 00 07 " + HELLO_BODY, SEC_EV_HELLO},
    {"hello with other identifier text", "00 20 00 00 0D 0A 53 41 53 20 32 38 30 39 39 33 00 01 " + HELLO_BODY,
     SEC_EV_FRAME_ERROR},
    {"hello with identifier length 14", "00 20 00 00 0E 0A 53 41 53 20 32 38 30 39 39 32 00 01 00 " + HELLO_BODY,
     SEC_EV_FRAME_ERROR},
    {"hello without identifier", "00 20 " + HELLO_BODY, SEC_EV_FRAME_ERROR},
    {"hello asking no challenge response but carrying a challenge",
     "00 20 " + IDENTIFIER + HELLO_BODY + "06 00 03 02 11 22", SEC_EV_FRAME_ERROR},
    {"hello asking a challenge response with its challenge",
     "00 20 " + IDENTIFIER + "01 00 03 04 00 01  02 00 04 01 08 00 64  03 00 04 00 01 0A 02  05 00 01 00 "
                             "04 00 05 00 03 AA BB CC 06 00 03 02 11 22",
     SEC_EV_HELLO},
    {"hello asking a challenge response without one",
     "00 20 " + IDENTIFIER + "01 00 03 04 00 01  02 00 04 01 08 00 64  03 00 04 00 01 0A 02  05 00 01 00 "
                             "04 00 05 00 03 AA BB CC",
     SEC_EV_FRAME_ERROR},
    {"hello without text element", "00 20 " + IDENTIFIER + "01 00 03 00 00 01  02 00 04 01 08 00 64  "
                                                          "03 00 04 00 01 0A 02  04 00 05 00 03 AA BB CC",
     SEC_EV_FRAME_ERROR},
    {"element 1 with length 4", "00 20 " + IDENTIFIER + "01 00 04 00 00 01 00 " + HELLO_BODY.substr(18),
     SEC_EV_FRAME_ERROR},
    {"element 1 with length 2", "00 80 01 00 02 00 00 07 00 01 00", SEC_EV_FRAME_ERROR},
    {"element length past the frame", "00 80 07 00 09 02 11 22", SEC_EV_FRAME_ERROR},
    {"element head cut short", "00 80 07 00 02 01 11 07 00", SEC_EV_FRAME_ERROR},
    {"certificate of 401 octets", "00 20 " + IDENTIFIER + "04 01 93 01 91 " + Zeros(401),
     SEC_EV_FRAME_ERROR},
    {"challenge of 65 octets", "00 80 07 00 42 41 " + Zeros(65), SEC_EV_FRAME_ERROR},
    {"challenge of 64 octets", "00 80 07 00 41 40 " + Zeros(64), SEC_EV_RESPONSE},
    {"text of 25 octets", "00 80 07 00 01 00 05 00 1A 19 " + Zeros(25), SEC_EV_FRAME_ERROR},
    {"unknown element code 12", "00 80 07 00 01 00 0C 00 00", SEC_EV_FRAME_ERROR},
    {"identifier code as a later element", "00 80 07 00 01 00 00 00 00", SEC_EV_FRAME_ERROR},
    {"response", "00 80 07 00 03 02 11 22", SEC_EV_RESPONSE},
    {"response without element 7", "00 80", SEC_EV_FRAME_ERROR},
    {"abort", "00 A0 0A 00 02 00 03", SEC_EV_ABORT},
    {"ready", "01 00", SEC_EV_READY},
    {"ready with an element", "01 00 0A 00 02 00 03", SEC_EV_FRAME_ERROR},
    {"ready with ignored low bits", "01 18", SEC_EV_READY},
    {"type 9", "01 20", SEC_EV_FRAME_ERROR},
    {"type 15", "01 E0", SEC_EV_FRAME_ERROR},
    {"one octet", "00", SEC_EV_FRAME_ERROR},
    {"empty frame", "", SEC_EV_FRAME_ERROR},
    {"data", "00 05 11 22 33", SEC_EV_DATA_FRAME},
    {"key transfer with nothing required", "00 60", SEC_EV_KEY_TRANSFER},
    {"key transfer with a response when asked", "00 60 07 00 02 01 11", SEC_EV_KEY_TRANSFER, 4},
    {"key transfer without the response asked for", "00 60", SEC_EV_FRAME_ERROR, 4},
    {"key transfer with a key when own data is enciphered", "00 60 08 00 04 01 11 01 22", SEC_EV_KEY_TRANSFER, 0,
     8},
    {"key transfer with a key nobody needs", "00 60 08 00 04 01 11 01 22", SEC_EV_FRAME_ERROR},
    {"session key part of 65 octets", "00 60 08 00 44 41 " + Zeros(65) + "01 22", SEC_EV_FRAME_ERROR, 0, 8},
    {"control", "00 C0 0B 00 07 02 02 02 02 00 00 00", SEC_EV_CONTROL},
    {"control asking a new key of the responder", "00 C0 0B 00 07 02 02 02 02 01 00 00 08 00 04 01 11 01 22",
     SEC_EV_CONTROL},
    {"control asking a new key without the key", "00 C0 0B 00 07 02 02 02 02 01 00 00", SEC_EV_FRAME_ERROR},
    {"control asking a new key of the initiator", "00 C0 0B 00 07 02 02 02 02 01 00 00", SEC_EV_CONTROL, 0, 0, 0,
     TRUE},
    {"control with a signature", "00 C0 0B 00 07 02 00 02 02 00 01 01 09 00 02 01 55", SEC_EV_CONTROL},
    {"control with a signature it does not announce", "00 C0 0B 00 07 02 02 02 02 00 00 00 09 00 02 01 55",
     SEC_EV_FRAME_ERROR},
    {"control answer", "00 E0 0B 00 07 02 02 02 02 00 00 00", SEC_EV_CONTROL_ANSWER},
    {"control answer carrying a signature", "00 E0 0B 00 07 02 00 02 02 00 01 01 09 00 02 01 55",
     SEC_EV_FRAME_ERROR},
    {"control answer with the new key asked for", "00 E0 0B 00 07 02 02 02 02 01 00 00 08 00 04 01 11 01 22",
     SEC_EV_CONTROL_ANSWER, 0, 0, 1},
    {"control answer without the new key asked for", "00 E0 0B 00 07 02 02 02 02 01 00 00", SEC_EV_FRAME_ERROR, 0,
     0, 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, SecFrameParse, testing::ValuesIn(PARSE_ROWS), testsupport::RowName());

TEST(SecFrame, DataFrameGivesItsPadCount) {
  ParsingStation station;
  // 0x001D is 11101 in binary: the low three bits give 5, bits 3 and 4 are ignored, and the type
  // bits are 0. The two octets behind the header are not parsed.
  const SecParsedFrame parsed = station.Parse(BytesOfHex("00 1D 01 02"));
  EXPECT_EQ(parsed.event, SEC_EV_DATA_FRAME);
  EXPECT_EQ(parsed.padCount, 5);
}

TEST(SecFrame, HelloIsWrittenInTheWireFormatAndReadBack) {
  const UCHAR certificate[] = {0xAA, 0xBB, 0xCC};
  SecurityParams own{};
  // A nonzero request makes the challenge element compulsory in this hello, so leaving out the
  // challenge write below would turn the parse into a frame error.
  own.challengeRequest = 4;
  own.abortOnAuthenticationFailure = 1;
  own.desMode = 1;
  own.encrypt = 8;
  // Both intervals are chosen above 0xFF to show what is lost: 0x0164 comes back as 0x64, and
  // 0x020A as 0x0A.
  own.keyChangeInterval = 0x0164;
  own.hashMode = 0;
  own.sign = 1;
  own.signatureInterval = 0x020A;
  own.abortOnSignatureFailure = 2;
  own.challenge = {2, {0x11, 0x22}};
  UCHAR area[SEC_BUILD_AREA];
  SecFrameBuilder builder{};
  SecBeginFrame(&builder, area, SEC_HELLO);
  SecWriteIdentifier(&builder);
  SecWriteRequests(&builder, own);
  SecWriteCipher(&builder, own);
  SecWriteDigest(&builder, own);
  // Text goes before the certificate although its code is higher; the parser collects a set of
  // codes and does not depend on their order.
  SecWriteText(&builder, own);
  SecWriteCertificate(&builder, {sizeof certificate, certificate});
  SecWriteOctetString(&builder, SEC_ELEM_CHALLENGE, own.challenge);
  // Without this check a refused element would show up below only as a puzzling difference in the
  // hex.
  ASSERT_FALSE(builder.overflow);
  const Octets written(area, area + builder.length);
  // Only the intervals' low octets travel.
  EXPECT_EQ(Hex(written), Hex(BytesOfHex("00 20 " + IDENTIFIER +
                                         "01 00 03 04 00 01  02 00 04 01 08 00 64  03 00 04 00 01 0A 02  "
                                         "05 00 01 00  04 00 05 00 03 AA BB CC  06 00 03 02 11 22")));

  // A fresh station, so every value checked below must have come from the frame.
  ParsingStation station;
  EXPECT_EQ(station.Parse(written).event, SEC_EV_HELLO);
  EXPECT_EQ(station.peer.challengeRequest, 4);
  EXPECT_EQ(station.peer.keyChangeInterval, 0x64);
  EXPECT_EQ(station.peer.signatureInterval, 0x0A);
  EXPECT_EQ(station.peer.abortOnSignatureFailure, 2);
  ASSERT_EQ(station.peer.certificate.length, 3);
  // Compares addresses, not contents: the parsed certificate must refer to the station's own
  // buffer rather than to the received frame.
  EXPECT_EQ(station.peer.certificate.octets, station.peerCertificate);
  EXPECT_EQ(Hex(Octets(station.peerCertificate, station.peerCertificate + 3)), "AA BB CC");
  EXPECT_EQ(Hex(Octets(station.peer.challenge.octets, station.peer.challenge.octets + 2)), "11 22");
}

TEST(SecFrame, ControlBlockTravelsWithNewKeyBeforeDigestReset) {
  UCHAR area[SEC_BUILD_AREA];
  SecFrameBuilder builder{};
  SecBeginFrame(&builder, area, SEC_CONTROL);
  // In the struct digestReset stands before newKey, on the wire after it. Giving them different
  // values, 0 and 1, makes a swap visible in the fifth and sixth body octets.
  SecWriteControl(&builder, {0, 1, 2, 1, /*digestReset*/ 0, /*newKey*/ 1, 0});
  EXPECT_EQ(Hex(Octets(area, area + builder.length)), "00 C0 0B 00 07 00 01 02 01 01 00 00");
  ParsingStation station;
  // The block asks for a new key, and a responder would then require a session key element. As
  // initiator the station accepts the control element alone.
  station.initiator = TRUE;
  EXPECT_EQ(station.Parse(Octets(area, area + builder.length)).event, SEC_EV_CONTROL);
  // Comparing the whole block shows that the decoder undoes the change of order.
  EXPECT_EQ(station.peer.control, (SecControlBlock{0, 1, 2, 1, 0, 1, 0}));
}

TEST(SecFrame, HeadersOfEveryTypeCarryTheTypeInBits5To8) {
  // SEC_READY matters most here: 8 shifted by five is 0x100, the one type in the list that sets
  // the first octet.
  const std::pair<SecFrameType, std::string> headers[] = {
      {SEC_HELLO, "00 20"},  {SEC_ANSWER, "00 40"},  {SEC_KEY_TRANSFER, "00 60"},     {SEC_RESPONSE, "00 80"},
      {SEC_ABORT, "00 A0"},  {SEC_CONTROL, "00 C0"}, {SEC_CONTROL_ANSWER, "00 E0"}, {SEC_READY, "01 00"}};
  for (const auto& [type, hex] : headers) {
    UCHAR area[SEC_BUILD_AREA];
    SecFrameBuilder builder{};
    SecBeginFrame(&builder, area, type);
    // The length after SecBeginFrame is just the header, so this compares exactly two octets.
    EXPECT_EQ(Hex(Octets(area, area + builder.length)), hex) << "type " << int{type};
  }
}

TEST(SecFrame, FrameThatWouldPassTheBuildAreaIsMarkedOverflowed) {
  UCHAR area[SEC_BUILD_AREA];
  SecFrameBuilder builder{};
  SecBeginFrame(&builder, area, SEC_HELLO);
  const Octets certificate(SEC_MAX_CERTIFICATE, 0x5A);
  // The largest certificate still fits behind the header with its three head octets and two length
  // octets.
  SecWriteCertificate(&builder, {static_cast<USHORT>(certificate.size()), certificate.data()});
  ASSERT_FALSE(builder.overflow);
  const USHORT before = builder.length;
  // A second one of the same size would pass SEC_BUILD_AREA. The length must stay as it was, which
  // shows that nothing of the refused element was counted.
  SecWriteCertificate(&builder, {static_cast<USHORT>(certificate.size()), certificate.data()});
  EXPECT_TRUE(builder.overflow);
  EXPECT_EQ(builder.length, before);
}

TEST(SecFrame, ElementsDecodedBeforeAFailureStayStored) {
  ParsingStation station;
  // Element 10 is complete and stores error code 5; then code 12, just past the end of the decoder
  // table, fails the frame. The stored value is not rolled back, so callers must go by the event
  // before they use peer fields.
  EXPECT_EQ(station.Parse(BytesOfHex("00 A0 0A 00 02 00 05 0C 00 00")).event, SEC_EV_FRAME_ERROR);
  EXPECT_EQ(station.peer.errorCode, 5);
}

}  // namespace
