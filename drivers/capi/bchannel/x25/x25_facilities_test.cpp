/*
 * Checks the call field parser and the NCPI functions on literal octets, without an entity or a
 * connection. Two tables run as parameterised tests, one for facility fields and one for NCPIs
 * judged both as a call request and as a call acceptance; the single tests cover offsets, limits
 * and header rewriting. The last test also has tshark decode a built packet, as a check
 * independent of this code.
 */
#include "x25_facilities.h"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/hex.h"
#include "x25_ncpi.h"
#include "x25_packet.h"
#include "x25_tshark_check.h"

namespace {

using testsupport::BytesOfHex;
using testsupport::Hex;

struct FacilityCase {
  const char* name;
  const char* field;
  UCHAR modulus;
  bool invalid;
  USHORT packetSize;  // 0: none applies
  UCHAR window;       // 0: none applies
};

// In the padding case FF is skipped alone, 01 takes one parameter, C3 reads its length 02 and
// skips AA BB, and 42 08 08 then sets 1 << 8 = 256. Code 83 has three parameters, so the window
// behind it is found only if all three are skipped.
const FacilityCase kFacilityCases[] = {
    {"Empty", "", 8, false, 0, 0},
    {"PacketSize1024", "42 0A 0A", 8, false, 1024, 0},
    {"PacketSize2048AndWindow7", "42 0B 0B 43 07 07", 8, false, 2048, 7},
    {"UnequalPacketSizes", "42 0A 09", 8, true, 0, 0},
    {"PacketSizeBelow128", "42 06 06", 8, true, 0, 0},
    {"PacketSizeAbove2048", "42 0C 0C", 8, true, 0, 0},
    {"Window8OnModulus8", "43 08 08", 8, true, 0, 0},
    {"Window8OnModulus128", "43 08 08", 128, false, 0, 8},
    {"Window128OnModulus128", "43 80 80", 128, true, 0, 0},
    {"WindowZero", "43 00 00", 8, true, 0, 0},
    {"UnequalWindows", "43 02 03", 8, true, 0, 0},
    {"PaddingAndOtherCodesSkipped", "FF 01 00 C3 02 AA BB 42 08 08", 8, false, 256, 0},
    {"ThreeOctetParameters", "83 01 02 03 43 02 02", 8, false, 0, 2},
    {"ParametersPastTheEnd", "42 0A", 8, true, 0, 0},
    {"VariableLengthPastTheEnd", "C3 05 01", 8, true, 0, 0},
    {"VariableLengthWithoutItsLength", "C3", 8, true, 0, 0},
};

class Facilities : public ::testing::TestWithParam<FacilityCase> {};

TEST_P(Facilities, AreJudgedAndApplied) {
  const FacilityCase& c = GetParam();
  X25FacilityValues values{};
  EXPECT_EQ(X25ParseFacilities(BytesOfHex(c.field), c.modulus, values), c.invalid) << c.field;
  // An invalid field may have set some values before it failed, so they are not compared.
  if (c.invalid) return;
  EXPECT_EQ(values.packetSizeSeen ? values.packetSize : 0, c.packetSize) << c.field;
  EXPECT_EQ(values.windowSeen ? values.window : 0, c.window) << c.field;
}

INSTANTIATE_TEST_SUITE_P(Fields, Facilities, ::testing::ValuesIn(kFacilityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Facilities, AFieldLongerThan109OctetsIsInvalid) {
  X25FacilityValues values{};
  // Padding octets alone are valid, so nothing but the length decides here.
  EXPECT_FALSE(X25ParseFacilities(std::vector<UCHAR>(109, 0xFF), 8, values));
  EXPECT_TRUE(X25ParseFacilities(std::vector<UCHAR>(110, 0xFF), 8, values));
}

TEST(CallFields, AddressesAreSkippedBySemiOctets) {
  // Called 3 and calling 2 digits: three octets of addresses.
  const auto block = BytesOfHex("23 12 34 56 03 42 08 08 C0 FF");
  const X25CallFields fields = X25ReadCallFields(block);
  ASSERT_TRUE(fields.complete);
  // The facility length lies at 1 + 3 = 4, the facilities start at 5, and 5 + 3 = 8 is the user
  // data.
  EXPECT_EQ(fields.facilitiesOffset, 5);
  EXPECT_EQ(fields.facilityLength, 3);
  EXPECT_EQ(fields.userDataOffset, 8);
  // A facility field reaching past the block.
  const X25CallFields cut = X25ReadCallFields(BytesOfHex("00 05 42 0A"));
  // The field would end at 2 + 5 = 7, but the block has 4 octets. In the last case, 44 announces
  // eight digits in four octets, so the facility length would be at 5 in a block of 3.
  EXPECT_TRUE(cut.hasFacilityLength);
  EXPECT_FALSE(cut.complete);
  EXPECT_FALSE(X25ReadCallFields(BytesOfHex("44 12 34")).hasFacilityLength);
}

TEST(Eurosft, CallUserDataWithTheMarkerAsksFor1024OctetPackets) {
  const std::string marker = "EUROSFT92";
  std::vector<UCHAR> userData{0x01, 0x00, 0x00, 0x00};
  userData.insert(userData.end(), marker.begin(), marker.end());
  EXPECT_TRUE(X25IsEurosftCall(userData));
  // Four octets and the nine of the marker make 13 the shortest match; index 12 changed below is
  // the marker's last character.
  EXPECT_FALSE(X25IsEurosftCall(std::span(userData).first(12)));
  userData[12] = '3';
  EXPECT_FALSE(X25IsEurosftCall(userData));

  userData[12] = '2';
  // No addresses and a facility length of 0, so the user data starts at offset 2.
  std::vector<UCHAR> block{0x00, 0x00};
  block.insert(block.end(), userData.begin(), userData.end());
  X25FacilityValues values{};
  ASSERT_TRUE(X25AcceptCallFields(block, 8, values));
  EXPECT_EQ(values.packetSize, 1024);
  // A packet-size facility takes precedence over the marker.
  block[1] = 3;
  // The length octet set to 3 just before covers these three octets; 08 gives 256 instead of the
  // marker's 1024.
  block.insert(block.begin() + 2, {0x42, 0x08, 0x08});
  values = {};
  ASSERT_TRUE(X25AcceptCallFields(block, 8, values));
  EXPECT_EQ(values.packetSize, 256);
}

TEST(Ncpi, OfAReceivedPacketIsWrittenOverItsHeader) {
  // One octet of room, then INCOMING CALL with the D bit and a called address.
  auto buffer = BytesOfHex("00 50 01 0B 01 10 00");
  const USHORT size = X25NcpiOverHeader(buffer, X25_NCPI_FLAG_D);
  // The size counts the length octet too: 1 + 6. The length goes into the spare octet, the flags
  // and zeros replace the three header octets, and the address block stays in place.
  EXPECT_EQ(size, 7);
  EXPECT_EQ(Hex(buffer), "06 01 00 00 01 10 00");
}

TEST(Ncpi, OfAnOversizePacketIsCutToWhatAnNcpiHolds) {
  std::vector<UCHAR> buffer(1 + 300, 0x11);
  const USHORT size = X25NcpiOverHeader(buffer, 0);
  // The content is cut to 254 octets, and the length octet makes the size 255.
  EXPECT_EQ(buffer[0], 254);
  EXPECT_EQ(size, 255);
}

TEST(Ncpi, OfTheLayersOwnIndicationCarriesCauseWithBit7) {
  std::array<UCHAR, X25_LOCAL_NCPI_SIZE> out{};
  X25BuildLocalNcpi(out, 0, 64);
  // Cause 0 becomes 80, and diagnostic 64 is 40 in hex.
  EXPECT_EQ(Hex(out), "05 00 00 00 80 40");
}

// Request and acceptance have separate results because their rules differ: three head octets alone
// are refused in a request but valid in an acceptance.
struct ConnectCase {
  const char* name;
  const char* ncpi;
  USHORT requestInfo;
  bool acceptedValid;
};

// In the last case the length octet claims 64 octets but five follow; the NCPI is judged by those
// five and is valid.
const ConnectCase kConnectCases[] = {
    {"Empty", "00", 0, true},
    {"HeadOnly", "03 00 00 00", X25_INFO_NCPI_INVALID, true},
    {"OneOctet", "01 01", X25_INFO_NCPI_INVALID, false},
    {"TwoOctets", "02 01 00", X25_INFO_NCPI_INVALID, false},
    {"NoAddressesNoFacilities", "05 00 00 00 00 00", 0, true},
    {"PacketSizeFacility", "08 00 00 00 00 03 42 0A 0A", 0, true},
    {"InvalidFacility", "08 00 00 00 00 03 42 0A 09", X25_INFO_NCPI_INVALID, false},
    {"FacilitiesCut", "06 00 00 00 00 03 42", X25_INFO_NCPI_INVALID, false},
    {"LengthOctetBeyondTheBytes", "40 00 00 00 00 00", 0, true},
};

class ConnectNcpi : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectNcpi, IsJudgedForRequestAndResponse) {
  const ConnectCase& c = GetParam();
  const auto bytes = BytesOfHex(c.ncpi);
  const X25Ncpi ncpi = X25ReadNcpi(bytes);
  X25FacilityValues values{};
  EXPECT_EQ(X25CheckCallRequestNcpi(ncpi, 8, values), c.requestInfo) << c.ncpi;
  // Reset so that the second check does not start with facilities from the first.
  values = {};
  EXPECT_EQ(X25CheckCallAcceptedNcpi(ncpi, 8, values), c.acceptedValid) << c.ncpi;
}

INSTANTIATE_TEST_SUITE_P(Structs, ConnectNcpi, ::testing::ValuesIn(kConnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ncpi, CallRequestBuiltFromAnNcpiIsReadByTshark) {
  // Header over the three head octets, then the application's address block:
  // called 1234, calling 56, packet size 1024.
  auto ncpi = BytesOfHex("0C 00 00 00 24 12 34 56 03 42 0A 0A C0");
  // The header replaces the three head octets behind the length octet, which is not sent. With the
  // D bit, modulo 8 gives 40 + 10 = 50.
  X25WriteHeader(std::span(ncpi).subspan(1).first<X25_HEADER_LENGTH>(), X25_CALL_REQUEST, 1, 8, true);
  const std::vector<UCHAR> packet(ncpi.begin() + 1, ncpi.end());
  EXPECT_EQ(Hex(packet), "50 01 0B 24 12 34 56 03 42 0A 0A C0");
  const auto rows = x25test::TsharkX25Fields(
      {packet}, {"x25.type", "x25.called_address", "x25.calling_address", "x25.d", "_ws.malformed"});
  // Without tshark the test is skipped here, after the octets themselves have been compared.
  if (rows.empty()) GTEST_SKIP() << "tshark is not installed";
  EXPECT_EQ(rows[0][0], "0x0b");
  EXPECT_EQ(rows[0][1], "1234");
  EXPECT_EQ(rows[0][2], "56");
  EXPECT_EQ(rows[0][3], "1");
  EXPECT_EQ(rows[0][4], "");
}

}  // namespace
