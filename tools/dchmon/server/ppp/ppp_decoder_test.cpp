/*
 * Runs DecodePpp on frames written as hex text and compares the captured lines. A table of cases
 * drives one test for the exact output and one for frames cut short; two further tests cover the
 * limit on the option text and the spacing of the column header.
 */
#include "ppp_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"
#include "ip_column_headers.h"

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;
using ppptest::IpHeader;
using ppptest::TcpHeader;
using Lines = std::vector<std::string>;

constexpr char Header[] = "CNL PROT  ___TX___ ___RX___ CPID";

struct PppCase {
  const char* name;
  const char* frame;  // from the protocol field on
  std::uint8_t line;
  std::uint8_t direction;
  Lines expected;  // after the column header of the first frame
};

void PrintTo(const PppCase& c, std::ostream* out) { *out << c.name; }


class PppFrames : public ::testing::TestWithParam<PppCase> {};

TEST_P(PppFrames, PrintTheirLine) {
  CapturingDecoder decoder;
  const std::vector<std::uint8_t> frame = Octets(GetParam().frame);
  DecodePpp(decoder.context, ByteView(frame), GetParam().line, GetParam().direction);
  // A fresh context prints the column header before its first frame, so it is added here and left
  // out of the table.
  Lines expected{Header};
  expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
  EXPECT_EQ(decoder.Take(), expected) << GetParam().frame;
}

// No output is compared here. Frames cut short exercise the branches for a missing code,
// identifier or option length.
TEST_P(PppFrames, ReadNothingOutsideAnyCutOfTheFrame) {
  CapturingDecoder decoder;
  testing::DecodeEveryCut(Octets(GetParam().frame), [&](std::span<const std::uint8_t> cut) {
    DecodePpp(decoder.context, ByteView(cut), GetParam().line, GetParam().direction);
  });
}

// The options can be traced by hand. In the CCP case 0x0F counts 15 - 4 = 11 octets: 11 05 takes
// five and names entry 17, STAC, and 12 06 takes the other six and names entry 18, MSPPC. In the
// IPXCP case type 7 is one past the last of seven entries and gives ?o?. Where an option runs past
// the count, 0x0A leaves six octets, MRU takes four, and the two left cannot hold a length of 6.
const PppCase PppCases[] = {
    {"LcpConfigureRequestSent", "C0 21 01 05 00 0E 01 04 05 DC 05 06 12 34 56 78", 0, 0,
     {"  0 LCP   CONF_REQ            5 MRU MAG "}},
    {"IpcpConfigureAckReceived", "80 21 02 07 00 0A 03 06 C0 A8 01 01", 3, 1,
     {"  3 IPCP           CONF_ACK   7 ADR "}},
    {"CcpOptionsByTheirOwnTable", "80 FD 01 02 00 0F 11 05 00 01 04 12 06 00 00 00 01", 0, 0,
     {"  0 CCP   CONF_REQ            2 STAC MSPPC"}},
    {"IpxcpOptionBeyondItsTable", "80 2B 01 01 00 08 07 02 01 02", 0, 0,
     {"  0 IPXCP CONF_REQ            1 ?o? NET "}},
    {"OsicpOptionsAreNotDecoded", "80 23 01 01 00 08 01 02 02 02", 0, 1,
     {"  0 OSICP          CONF_REQ   1 ?p? ?p? "}},
    {"TerminateRequestHasNoOptions", "C0 21 05 09 00 04", 0, 0, {"  0 LCP   TERM_REQ            9 "}},
    {"UnknownCode", "C0 21 10 09 00 04", 0, 1, {"  0 LCP            ????????   9 "}},
    {"ChapShowsOnlyItsDataLine", "C2 23 01 01 00 0A 04 11 22 33 44 58", 1, 0, {"  1 CHAP  DATA"}},
    {"PapReceivedInTheReceiveColumn", "C0 23 01 01 00 06 00 00", 1, 1, {"  1 PAP            DATA"}},
    {"UnknownProtocol", "12 34 56", 0, 0, {"  0 ????? DATA"}},
    {"OptionWithLengthZeroEndsTheList", "C0 21 01 05 00 0E 01 04 05 DC 05 00 12 34 56 78", 0, 0,
     {"  0 LCP   CONF_REQ            5 MRU "}},
    {"OptionRunningPastTheCountIsLeftOut", "C0 21 01 05 00 0A 01 04 05 DC 05 06 12 34 56 78", 0, 0,
     {"  0 LCP   CONF_REQ            5 MRU "}},
    {"OptionRunningPastTheFrameIsLeftOut", "C0 21 01 05 00 0E 01 04 05 DC 05 06 12 34", 0, 0,
     {"  0 LCP   CONF_REQ            5 MRU "}},
    {"WrongDirection", "C0 21 01 05 00 08 01 04 05 DC", 0, 2, {"wrong direction"}},
    {"IpDataGoesOnToTheIpDecoder",
     "00 21 45 00 00 2C 12 34 40 00 40 06 00 00 C0 A8 01 01 C0 A8 01 02"
     " 00 17 04 01 00 00 03 E8 00 00 07 D0 60 12 FF FF 00 00 00 00 02 04 05 B4",
     0, 1,
     {"  0 IP             DATA", IpHeader, TcpHeader, "0_0 00044 04660 10 0000  TCP 192.168.001.001 192.168.001.002",
      "TCP : TELNET 1025         1000        2000   6 _A__S_  65535"}},
    {"IpAfterWrongDirection", "00 21 60 00", 0, 7, {"wrong direction", "Nicht Version 4,sondern 6!"}},
};

// The case names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Ppp, PppFrames, ::testing::ValuesIn(PppCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PppOptionText, HoldsAtMost91Characters) {
  CapturingDecoder decoder;
  // 30 "PFC " options of two octets: 22 of them fill 88 characters, the
  // 23rd would pass 91.
  std::string frame = "C0 21 01 01 00 40";
  // The length 0x40 counts 64 - 4 = 60 octets, exactly these 30 options, so the text limit and not
  // the count ends the list.
  for (int i = 0; i < 30; ++i) frame += " 07 02";
  const std::vector<std::uint8_t> octets = Octets(frame);
  DecodePpp(decoder.context, ByteView(octets), 0, 0);
  std::string names;
  for (int i = 0; i < 22; ++i) names += "PFC ";
  EXPECT_EQ(decoder.Take(), (Lines{Header, "  0 LCP   CONF_REQ            1 " + names}));
}

TEST(PppColumnHeader, PrecedesFrames1And17And33) {
  CapturingDecoder decoder;
  const std::vector<std::uint8_t> frame = Octets("C0 23 01 01 00 04");
  std::vector<int> framesWithHeader;
  // Forty frames reach the third header at 33 but not a fourth at 49.
  for (int number = 1; number <= 40; ++number) {
    DecodePpp(decoder.context, ByteView(frame), 0, 0);
    const Lines lines = decoder.Take();
    // front() needs a line to be there; DecodePpp prints at least one for any direction. For this
    // PAP frame it is the header or the DATA line.
    if (lines.front() == Header) framesWithHeader.push_back(number);
  }
  EXPECT_EQ(framesWithHeader, (std::vector<int>{1, 17, 33}));
}

}  // namespace
}  // namespace dchmon
