/*
 * Runs DecodeIp on frames written as hex text and compares the captured lines with exact texts.
 * One table of cases feeds two parameterised tests, one for the output and one for frames cut
 * short; a separate test counts packets to see how often the column headers return. Each test
 * makes its own CapturingDecoder, so the header countdown does not carry over from one case to the
 * next.
 */
#include "ip_decoder.h"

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

struct IpCase {
  const char* name;
  const char* frame;  // from the type field on
  std::uint8_t kind;
  Lines expected;  // the column headers of a first packet written out where due
};

// googletest finds this by its signature and shows the case name when a test fails, in place of
// the raw bytes of the struct.
void PrintTo(const IpCase& c, std::ostream* out) { *out << c.name; }


class IpPackets : public ::testing::TestWithParam<IpCase> {};

// Comparing the whole list also catches extra lines, such as a payload line where the total length
// allows none.
TEST_P(IpPackets, PrintTheirLines) {
  CapturingDecoder decoder;
  const std::vector<std::uint8_t> frame = Octets(GetParam().frame);
  DecodeIp(decoder.context, ByteView(frame), GetParam().kind);
  EXPECT_EQ(decoder.Take(), GetParam().expected) << GetParam().frame;
}

// Compares no lines: the point is what DecodeIp reads when the frame ends early. One decoder
// serves all the cuts, so the header countdown runs on between them.
TEST_P(IpPackets, ReadNothingOutsideAnyCutOfTheFrame) {
  CapturingDecoder decoder;
  testing::DecodeEveryCut(Octets(GetParam().frame), [&](std::span<const std::uint8_t> cut) {
    DecodeIp(decoder.context, ByteView(cut), GetParam().kind);
  });
}

// The expected numbers can be worked out from the hex: total length 00 2C is 44, identifier 12 34
// is 4660, and C0 A8 01 01 is 192.168.001.001. In the 24-octet header case 0x46 gives 6 * 4, so
// the ports are read behind the four option octets 01 01 00 00. Cases rejected before the IP line
// expect only the German text, without column headers.
const IpCase IpCases[] = {
    {"TcpSynAckFromTelnet",
     "00 21 45 00 00 2C 12 34 40 00 40 06 00 00 C0 A8 01 01 C0 A8 01 02"
     " 00 17 04 01 00 00 03 E8 00 00 07 D0 60 12 FF FF 00 00 00 00 02 04 05 B4",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "0_0 00044 04660 10 0000  TCP 192.168.001.001 192.168.001.002",
      "TCP : TELNET 1025         1000        2000   6 _A__S_  65535"}},
    {"TcpUrgentPushFinBetweenUnnamedPorts",
     "00 21 45 00 00 28 00 07 00 00 40 06 00 00 0A 00 00 01 0A 00 00 02"
     " 9C 40 00 50 FF FF FF FF 00 00 00 00 50 29 02 00 00 00 00 00",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "0_0 00040 00007 00 0000  TCP 010.000.000.001 010.000.000.002",
      "TCP : 40000  80     4294967295           0   5 U_P__F    512"}},
    {"HeaderOf24OctetsPutsThePayload24OctetsIn",
     "00 21 46 00 00 24 00 01 00 00 40 11 00 00 0A 00 00 01 0A 00 00 02 01 01 00 00"
     " 00 35 04 00 00 0C 00 00 00 00 00 00",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "0_0 00036 00001 00 0000  UDP 010.000.000.001 010.000.000.002",
      "UDP : Source:    53  Destination: 1024"}},
    {"IcmpEchoRequest",
     "00 21 45 00 00 54 00 09 00 00 40 01 00 00 0A 00 00 01 0A 00 00 02 08 00 F7 FF 00 01 00 01",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "0_0 00084 00009 00 0000 ICMP 010.000.000.001 010.000.000.002",
      "ICMP: Type:     8  Code:     0"}},
    {"OtherProtocolIsResAndDumpsAtMost18Octets",
     "00 21 45 B8 01 2C 00 02 21 02 FF 2F 00 00 01 02 03 04 05 06 07 08"
     " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "5_6 00300 00002 01 0258 res. 001.002.003.004 005.006.007.008",
      "res.:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 "}},
    {"DumpStopsAtTheFrameEndWhateverTheTotalLengthSays",
     "00 21 45 00 01 2C 00 02 00 00 FF 2F 00 00 01 02 03 04 05 06 07 08 AA BB CC DD EE",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "0_0 00300 00002 00 0000 res. 001.002.003.004 005.006.007.008",
      "res.:  AA BB CC DD EE "}},
    {"DumpStopsAtTheTotalLength",
     "00 21 45 00 00 17 00 02 00 00 FF 2F 00 00 01 02 03 04 05 06 07 08 AA BB CC DD EE",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "0_0 00023 00002 00 0000 res. 001.002.003.004 005.006.007.008", "res.:  AA BB CC "}},
    {"TotalLengthOfHeaderPlusOneShowsNoPayload",
     "00 21 45 00 00 15 00 02 00 00 FF 06 00 00 01 02 03 04 05 06 07 08 AA BB CC DD EE",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "0_0 00021 00002 00 0000  TCP 001.002.003.004 005.006.007.008"}},
    {"TcpHeaderCutByTheFrameEndShowsNoTcpLine",
     "00 21 45 00 00 28 00 07 00 00 40 06 00 00 0A 00 00 01 0A 00 00 02 9C 40 00 50 FF FF FF",
     IP_IN_PPP,
     {IpHeader, TcpHeader, "0_0 00040 00007 00 0000  TCP 010.000.000.001 010.000.000.002"}},
    {"Version6", "00 21 60 00 00 28", IP_IN_PPP, {"Nicht Version 4,sondern 6!"}},
    {"HeaderLength16", "00 21 44 00 00 28", IP_IN_PPP, {"Falsche Headerl\x84nge: 16 octets !!"}},
    {"NotPppIp", "00 57 60 00 00 28", IP_IN_PPP, {"0x00 0x57 ist kein PPP-IP-Frame!"}},
    {"NotEthernetIp", "86 DD 60 00 00 28", IP_IN_ETHERNET, {"0x86 0xDD ist kein ETHERNET-IP-Frame!"}},
    {"EthernetIp",
     "08 00 45 00 00 1C 00 09 00 00 40 01 00 00 0A 00 00 01 0A 00 00 02 00 00 FF FF 00 01 00 01",
     IP_IN_ETHERNET,
     {IpHeader, TcpHeader, "0_0 00028 00009 00 0000 ICMP 010.000.000.001 010.000.000.002",
      "ICMP: Type:     0  Code:     0"}},
};

// googletest accepts only letters, digits and underscores in these names and needs them unique
// within the suite, which binds the name of any new case.
INSTANTIATE_TEST_SUITE_P(Ip, IpPackets, ::testing::ValuesIn(IpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IpColumnHeaders, PrecedeEverySeventhPacket) {
  CapturingDecoder decoder;
  // The total length 00 14 is 20, just the header, so no payload line follows: a packet gives one
  // line, or three with the column headers.
  const std::vector<std::uint8_t> frame =
      Octets("00 21 45 00 00 14 00 02 00 00 FF 2F 00 00 01 02 03 04 05 06 07 08");
  std::vector<int> packetsWithHeaders;
  // Fifteen packets cover the first headers and two returns, at 1 + 7 and 8 + 7.
  for (int number = 1; number <= 15; ++number) {
    DecodeIp(decoder.context, ByteView(frame), IP_IN_PPP);
    const Lines lines = decoder.Take();
    if (lines.size() == 3 && lines[0] == IpHeader && lines[1] == TcpHeader) packetsWithHeaders.push_back(number);
  }
  EXPECT_EQ(packetsWithHeaders, (std::vector<int>{1, 8, 15}));
}

}  // namespace
}  // namespace dchmon
