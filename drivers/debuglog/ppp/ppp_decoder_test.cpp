/*
 * Checks the frame decoder from outside: frames written as hex go in through DecodedLines, and the
 * texts or raw pieces that come out are compared with expected ones. Column headers depend on how
 * many lines a decoder has already shown. Some tests therefore keep one decoder over many frames
 * to exercise the countdowns, while others build a new one per case to get a known start.
 */
#include "ppp_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_frames.h"
#include "decoded_lines.h"

namespace {

// One decoder serves the whole list, so a column header falls where the earlier frames left the
// countdowns. Adding or moving a captured frame can therefore change the lines expected of later
// ones.
TEST(PppDecoder, TurnsCapturedFramesIntoTheirLines) {
  DecodedLines decoded;
  for (const CapturedFrame& frame : CapturedFrames()) {
    SCOPED_TRACE(std::string(frame.name) + ", frame " + frame.hex);
    decoded.Clear();
    decoded.DecodeHex(frame.hex, frame.direction, frame.channel);
    EXPECT_EQ(decoded.Texts(), frame.lines) << "decoded:\n" << Joined(decoded.Texts());
  }
}

TEST(PppDecoder, StartsEveryLineWithThePrefixOfItsComponent) {
  struct Case {
    const char* shortName;
    const char* prefix;
  };
  // Three characters of the short name, padded so the columns stay put.
  const Case cases[] = {
      {"wanmp", "\r\nwan 14:03:07,045 "},
      {"mcm", "\r\nmcm 14:03:07,045 "},
      {"ab", "\r\nab  14:03:07,045 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortName);
    DecodedLines decoded;
    // The total length of 0x14 equals the 20-octet header, so no transport line follows, and the
    // first IP packet of a new decoder shows no IP column header. That leaves three lines.
    decoded.Decode(BytesOfHex("ff 03 00 21 45 00 00 14 00 00 00 00 40 06 00 00 01 02 03 04 05 06 07 08"),
                   PPP_SENT, 1, c.shortName);
    ASSERT_EQ(decoded.pieces.size(), 6u) << "header, PPP line and IP line, each prefix and text";
    // Each line is two pieces, so the prefixes sit at the even places.
    for (std::size_t i = 0; i < decoded.pieces.size(); i += 2) {
      EXPECT_EQ(decoded.pieces[i], c.prefix) << "piece " << i;
    }
  }
}

// The countdown starts at 0, so frame 0 prints the header and sets it to 40. Frames 1 to 40 bring
// it back to 0 and frame 41 prints again; 83 frames are just enough to reach the third header at
// 82.
TEST(PppDecoder, ShowsThePppColumnHeaderBeforeTheFirstLineAndEvery41Lines) {
  DecodedLines decoded;
  const std::vector<UCHAR> echo = BytesOfHex("c0 21 09 01 00 04");
  std::vector<std::size_t> headersAt;
  for (std::size_t frame = 0; frame < 83; ++frame) {
    // Clear must leave the countdowns alone, or every frame would show the header.
    decoded.Clear();
    decoded.Decode(echo, PPP_SENT, 1);
    if (decoded.Texts().front() == "C PROT  ___TX___ ___RX___ CPID ") headersAt.push_back(frame);
  }
  EXPECT_EQ(headersAt, (std::vector<std::size_t>{0, 41, 82}));
}

// These countdowns start at 1: packet 0 only lowers the count, packet 1 prints the header and sets
// it to 10, and packets 2 to 11 use that up before packet 12 prints again. Each packet takes one
// turn of both countdowns, so the two lists agree.
TEST(PppDecoder, ShowsTheIpAndTcpColumnHeadersFromTheSecondPacketOnAndEvery11Packets) {
  DecodedLines decoded;
  // Total length 0x28 is 40 octets, a 20-octet IP header and a 20-octet TCP header, so each packet
  // yields both lines.
  const std::vector<UCHAR> tcp = BytesOfHex(
      "00 21 45 00 00 28 00 01 00 00 40 06 00 00 0a 00 00 01 0a 00 00 02"
      " 00 50 04 d2 00 00 00 01 00 00 00 02 50 10 10 00 00 00 00 00");
  std::vector<std::size_t> ipHeadersAt;
  std::vector<std::size_t> tcpHeadersAt;
  for (std::size_t packet = 0; packet < 24; ++packet) {
    decoded.Clear();
    decoded.Decode(tcp, PPP_RECEIVED, 1);
    for (const std::string& text : decoded.Texts()) {
      if (text.starts_with("ToS _Len_")) ipHeadersAt.push_back(packet);
      if (text.starts_with("TCP   _Src__")) tcpHeadersAt.push_back(packet);
    }
  }
  EXPECT_EQ(ipHeadersAt, (std::vector<std::size_t>{1, 12, 23}));
  EXPECT_EQ(tcpHeadersAt, (std::vector<std::size_t>{1, 12, 23}));
}

TEST(PppDecoder, LeavesTheHeaderCountdownsOfIpAndTcpToTheirOwnLines) {
  DecodedLines decoded;
  // A version 6 packet shows its error line, takes no IP header turn, and
  // the UDP packet after it is still the first IP line.
  decoded.DecodeHex("00 21 60 00 00 00", PPP_SENT, 1);
  // Total length 0x1c leaves 8 octets after the header, enough for the two UDP ports. This packet
  // lowers the IP countdown from 1 to 0; had the version 6 packet already done so, a column header
  // would come before its line.
  decoded.DecodeHex("00 21 45 00 00 1c 00 00 00 00 40 11 00 00 01 02 03 04 05 06 07 08 00 07 00 07 00 08 00 00",
                    PPP_SENT, 1);
  EXPECT_EQ(decoded.Texts(), (std::vector<std::string>{
                                 "C PROT  ___TX___ ___RX___ CPID ",
                                 "1 IP    DATA                  ",
                                 "not version 4, but 6!",
                                 "1 IP    DATA                  ",
                                 "0_0    28     0 00    0  UDP   1.  2.  3.  4   5.  6.  7.  8",
                                 "UDP   Src:     7  Dest: 7",
                             }))
      << Joined(decoded.Texts());
}

struct SingleFrameCase {
  const char* behaviour;
  const char* hex;
  LONG direction;
  LONG channel;
  std::vector<std::string> lines;  // after the PPP column header
};

TEST(PppDecoder, DecodesEachSingleFrameAsThePacketSays) {
  // Several cases turn on a boundary. A length field of 8 leaves 4 octets of options, so 07 02 08
  // 02 gives PFC ACFC and the MRU option after them is ignored. An option length of 1 still shows
  // its name and then ends the loop. An IP total length of 0x15 leaves one octet after the header,
  // too few for an ICMP line though the frame holds two.
  const SingleFrameCase cases[] = {
      {"a frame given with direction 2 prints the wrong-direction line", "c0 21 01 01 00 04", 2, 1,
       {". * wrong direction *"}},
      {"a frame given with direction -1 prints the wrong-direction line", "c0 21 01 01 00 04", -1, 1,
       {". * wrong direction *"}},
      {"a frame without address and control is read from its first byte", "c0 21 05 03 00 04", 1, 3,
       {"3 LCP            TERM_REQ   3 "}},
      {"a protocol outside the table is named by its number", "00 57 01 02 03", 0, 1,
       {"1 x0057 DATA                  "}},
      {"identifier 0 is not shown", "c0 21 06 00 00 04", 0, 1,
       {"1 LCP   TERM_ACK              "}},
      {"a code beyond the names shows its number", "c0 21 10 07 00 04", 0, 1,
       {"1 LCP   ?x10                7 "}},
      {"code 0 shows its number", "80 21 00 07 00 04", 0, 1, {"1 IPCP  ?x00                7 "}},
      {"a reset acknowledgement shows its first two data bytes", "80 fd 0f 02 00 06 ab cd", 1, 1,
       {"1 CCP            RES_ACK (ABCD)   2 "}},
      {"code 14 too short for its data bytes keeps its plain name", "80 fd 0e 02 00 04", 1, 1,
       {"1 CCP            IDENTIFY   2 "}},
      {"the options of a terminate request are not decoded", "c0 21 05 01 00 08 01 04 05 dc", 0, 1,
       {"1 LCP   TERM_REQ            1 "}},
      {"an LCP option type beyond the names is unrecognised", "c0 21 01 01 00 08 1e 02 01 02", 0, 1,
       {"1 LCP   CONF_REQ            1 ?o1E MRU "}},
      {"other authentication protocols show their numbers", "c0 21 01 01 00 11 03 04 c0 27 03 04 c2 27 03 05 c2 23 81",
       0, 1, {"1 LCP   CONF_REQ            1 AUT (SPAP) AUT (xC227) AUT (CHAP/x81) "}},
      {"a callback option with another operation shows it", "c0 21 01 01 00 07 0d 03 01", 0, 1,
       {"1 LCP   CONF_REQ            1 CLBK (1) "}},
      {"a length field below 5 shows no options", "c0 21 01 01 00 04 01 04 05 dc", 0, 1,
       {"1 LCP   CONF_REQ            1 "}},
      {"a length field above 250 shows no options", "c0 21 01 01 00 fb 01 04 05 dc", 0, 1,
       {"1 LCP   CONF_REQ            1 "}},
      {"an option shorter than its header ends the loop after it", "c0 21 01 01 00 0a 07 01 01 04 05 dc", 0, 1,
       {"1 LCP   CONF_REQ            1 PFC "}},
      {"the options end where the length field says", "c0 21 01 01 00 08 07 02 08 02 01 04 05 dc", 0, 1,
       {"1 LCP   CONF_REQ            1 PFC ACFC "}},
      {"IPCP compression shorter than 4 shows the name alone", "80 21 01 01 00 07 02 03 00", 0, 1,
       {"1 IPCP  CONF_REQ            1 COMP "}},
      {"IPXCP types beyond the names show their number", "80 2b 01 01 00 06 07 02", 0, 1,
       {"1 IPXCP CONF_REQ            1 ?x07 "}},
      {"a CCP STAC option with check mode 0 says None", "80 fd 01 01 00 09 11 05 00 04 00", 0, 1,
       {"1 CCP   CONF_REQ            1 STAC (HST 4 None) "}},
      {"the CCP placeholder names keep their width", "80 fd 02 01 00 0a 04 02 0f 02 00 02", 1, 1,
       {"1 CCP            CONF_ACK   1 ??4?? ??15? OUI   "}},
      {"BACP shows the favoured-peer magic number", "c0 2b 01 01 00 0a 01 06 01 02 03 0a", 0, 1,
       {"1 BACP  CONF_REQ            1 FAVR=0102030A"}},
      {"BACP with a short favoured-peer option shows nothing for it", "c0 2b 01 01 00 08 01 04 01 02", 0, 1,
       {"1 BACP  CONF_REQ            1 "}},
      {"BAP call request shows its options", "c0 2d 01 01 00 11 01 05 00 40 01 02 04 01 07 05 04 00 03", 0, 1,
       {"1 BAP   CALL_REQ            1 LTYP (64 kb/s TYP 1) PDLT (TYP 1 LEN 7)LDIS (3)"}},
      {"BAP responses show their response code before the options", "c0 2d 02 01 00 0c 00 06 04 03 02 04 41 42", 1, 1,
       {"1 BAP            CALL_RSP   1 /ACK/?o00 "}},
      {"a BAP link-type option too short for its speed and type shows nothing", "c0 2d 01 01 00 08 01 04 00 40",
       0, 1, {"1 BAP   CALL_REQ            1 "}},
      {"BAP status indication with its reason and call status", "c0 2d 07 02 00 11 04 05 4c 6f 77 06 04 00 01 03 03 00",
       0, 1, {"1 BAP   STAT_IND            2 RESN=LowCSTAT (ST=0 A=1) NONO (??? LEN 3)"}},
      {"CBCP options without address or delay", "c0 29 01 01 00 0b 01 02 02 03 0c 03 02", 0, 1,
       {"1 CBCP  REQ                 1 NONE USER (12s) PRE "}},
      {"CHAP response of length 6 shows no value size", "c2 23 02 01 00 06 10 01", 0, 1,
       {"1 CHAP  RESP                1 "}},
      {"CHAP failure shows its message", "c2 23 04 09 00 08 45 3d 36 39", 1, 1,
       {"1 CHAP           FAIL       9 E=69"}},
      {"an IP header length below 20 is reported", "00 21 44 00 00 14", 0, 1,
       {"1 IP    DATA                  ", "invalid header len: 16 octets !!"}},
      {"a transport header is not shown when the total length leaves no room",
       "00 21 45 00 00 15 00 00 00 00 40 01 00 00 01 02 03 04 05 06 07 08 08 00", 0, 1,
       {"1 IP    DATA                  ", "0_0    21     0 00    0 ICMP   1.  2.  3.  4   5.  6.  7.  8"}},
  };
  for (const SingleFrameCase& c : cases) {
    SCOPED_TRACE(std::string(c.behaviour) + ", frame " + c.hex);
    // A new decoder for each case makes the PPP column header due and the IP and TCP ones not yet
    // due, so no case depends on its place in the table.
    DecodedLines decoded;
    decoded.DecodeHex(c.hex, c.direction, c.channel);
    std::vector<std::string> expected{"C PROT  ___TX___ ___RX___ CPID "};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(decoded.Texts(), expected) << "decoded:\n" << Joined(decoded.Texts());
  }
}

// Anyone who can open the debug device can read the lines, so what proves an
// identity never reaches them, whatever the frame's length fields claim.
TEST(PppDecoder, NeverShowsPapPasswordsOrChapValues) {
  struct Secret {
    const char* behaviour;
    std::string frame;
    std::vector<std::string> secrets;
  };
  // The length field 0x16 is 22: 4 octets of header, a size octet and the 5 of the name, then a
  // size octet and the 11 of the password.
  const std::string pap = "c0 23 01 01 00 16 05 61 6c 69 63 65 0b 53 33 63 72 33 74 50 61 73 73 77";
  const std::string chap = "c2 23 02 02 00 1a 10 56 41 4c 55 45 53 45 43 52 45 54 42 59 54 45 53 61 6c 69 63 65";
  // The first six octets take 17 characters of hex text, so substr(17) keeps the data and lets a
  // case put another header before it. A length field of 250 is the largest the option loop
  // accepts, far beyond the 18 data octets here. The name is listed as a secret for PAP but not
  // for CHAP, where it may be shown.
  const Secret cases[] = {
      {"PAP request", pap, {"alice", "S3cr3t", "Passw"}},
      {"PAP request with a length field of 250", "c0 23 01 01 00 fa" + pap.substr(17), {"alice", "S3cr3t"}},
      {"CHAP response", chap, {"VALUE", "SECRET", "BYTES"}},
      {"CHAP challenge", "c2 23 01 02 00 1a" + chap.substr(17), {"VALUE", "SECRET", "BYTES"}},
  };
  for (const Secret& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const std::vector<UCHAR> bytes = BytesOfHex(c.frame);
    // Every cut of the frame is tried, from empty to whole, so the length fields also get to claim
    // more than the frame holds.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
      DecodedLines decoded;
      decoded.Decode(std::vector<UCHAR>(bytes.begin(), bytes.begin() + length), PPP_SENT, 1);
      for (const std::string& secret : c.secrets) {
        EXPECT_EQ(decoded.All().find(secret), std::string::npos)
            << "\"" << secret << "\" shown from the first " << length << " bytes:\n"
            << Joined(decoded.Texts());
      }
    }
  }
}

// The size octet 0x10 is shown as vs=16 and the 16 octets of the value are passed over, so the
// name begins at data offset 17.
TEST(PppDecoder, ShowsTheSizeOfAChapValueAndTheNameAfterIt) {
  DecodedLines decoded;
  decoded.DecodeHex("c2 23 02 02 00 1a 10 56 41 4c 55 45 53 45 43 52 45 54 42 59 54 45 53 61 6c 69 63 65",
                    PPP_SENT, 1);
  EXPECT_EQ(decoded.Texts().back(), "1 CHAP  RESP                2 vs=16, alice");
}

}  // namespace
