/*
 * Checks BProtocolParse by building the bytes of a B protocol struct and comparing the answer and
 * the parsed parameters. Small helpers put the words and configurations together, and the fixture
 * passes the result to the parser. A table of rows covers the answers alone, and the tests after
 * it look at the values stored for link, channels, block size, modem and fax. The line settings
 * are global, so the fixture saves them before a test and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "b_protocol_table.h"
#include "capi/capi_info.h"
#include "driver_line_settings.h"
#include "testsupport/row_name.h"

namespace {

using Bytes = std::vector<UCHAR>;

// Words go low byte first, as the parser reads them: 0x8001 becomes 0x01, 0x80.
Bytes Words(std::initializer_list<USHORT> words) {
  Bytes bytes;
  for (USHORT word : words) {
    bytes.push_back(static_cast<UCHAR>(word));
    bytes.push_back(static_cast<UCHAR>(word >> 8));
  }
  return bytes;
}

// B1, B2, B3 and their three configurations as structs.
Bytes Protocol(USHORT b1, USHORT b2, USHORT b3, const Bytes& b1Config = {}, const Bytes& b2Config = {},
               const Bytes& b3Config = {}) {
  Bytes bytes = Words({b1, b2, b3});
  // Each configuration gets one length byte in front, so an empty one is a single 0. Protocol(0,
  // 1, 2) is therefore 6 + 3 = 9 bytes long.
  for (const Bytes* config : {&b1Config, &b2Config, &b3Config}) {
    bytes.push_back(static_cast<UCHAR>(config->size()));
    bytes.insert(bytes.end(), config->begin(), config->end());
  }
  return bytes;
}

// {address A, address B, modulo, window, empty XID struct}.
Bytes Link(UCHAR a, UCHAR b, UCHAR modulo, UCHAR window) { return {a, b, modulo, window, 0}; }

// Sets the two-way channel range and leaves the incoming and outgoing ranges 0, since the parser
// refuses them otherwise. The eight words make the 16 bytes it asks for.
Bytes Channels(USHORT ltc, USHORT htc, USHORT modulo = 8, USHORT window = 2) {
  return Words({0, 0, ltc, htc, 0, 0, modulo, window});
}

class BProtocolParseTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = driverLineSettings; }
  void TearDown() override { driverLineSettings = saved_; }

  // The parser clears params at its start, so a test may call this more than once without values
  // of the earlier call showing through.
  USHORT Parse(const Bytes& bytes) {
    return BProtocolParse(StructRef{static_cast<USHORT>(bytes.size()), bytes.data()}, &params);
  }

  BProtocolParams params{};

 private:
  DriverLineSettings saved_{};
};

struct AnswerCase {
  const char* name;
  Bytes protocol;
  USHORT info;
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of its
// raw bytes.
void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

class BProtocolAnswer : public BProtocolParseTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BProtocolAnswer, AnswersTheCaseInfo) { EXPECT_EQ(Parse(GetParam().protocol), GetParam().info); }

// Rows that expect 0x2007 mostly break one rule and keep the rest valid, such as modulo 16 with
// window 7. B1 5 fails because bit 5 of the mask 0x3DF is clear. B1 32 is tested as bit 32 % 32 =
// 0, which is set, so only the table refuses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BProtocolAnswer,
    ::testing::Values(
        AnswerCase{"x75 modulo 128 window 127", Protocol(0, 0, 0, {}, Link(3, 1, 128, 127)), CAPI_NOERROR},
        AnswerCase{"x75 modulo 128 window 128", Protocol(0, 0, 0, {}, Link(3, 1, 128, 128)), 0x2007},
        AnswerCase{"x75 modulo 8 window 8", Protocol(0, 0, 0, {}, Link(3, 1, 8, 8)), 0x2007},
        AnswerCase{"x75 modulo 16", Protocol(0, 0, 0, {}, Link(3, 1, 16, 7)), 0x2007},
        AnswerCase{"x75 configuration of 4 bytes", Protocol(0, 0, 0, {}, {3, 1, 8, 7}), 0x2007},
        AnswerCase{"v120 modulo 8", Protocol(0, 9, 0, {}, Link(0, 1, 8, 7)), 0x2007},
        AnswerCase{"lapd for x25 unchecked", Protocol(0, 3, 2, {}, Link(0xFF, 0xFF, 3, 200)), CAPI_NOERROR},
        AnswerCase{"triple not in the table", Protocol(0, 1, 2), 0x3007},
        AnswerCase{"b1 outside its mask", Protocol(5, 0, 0), 0x3001},
        AnswerCase{"b1 32 passes the mask, not the table", Protocol(32, 0, 0), 0x3007},
        AnswerCase{"b2 outside its mask", Protocol(0, 2, 0), 0x3002},
        AnswerCase{"b3 outside its mask", Protocol(0, 0, 3), 0x3003},
        AnswerCase{"words without configurations", Words({0, 0, 0}), 0x2007},
        AnswerCase{"shorter than the words", Bytes{0, 0, 0, 0}, 0x2007},
        AnswerCase{"block size a multiple of 32", Protocol(0x8001, 1, 0, Words({64, 0, 0, 0})), CAPI_NOERROR},
        AnswerCase{"block size not a multiple of 32", Protocol(0x8001, 1, 0, Words({33, 0, 0, 0})), 0x2007},
        AnswerCase{"block size configuration of 6 bytes", Protocol(0x8001, 1, 0, Words({64, 0, 0})), 0x2007},
        AnswerCase{"x25 ltc 0", Protocol(0, 0, 2, {}, {}, Channels(0, 4)), 0x2007},
        AnswerCase{"x25 htc 256", Protocol(0, 0, 2, {}, {}, Channels(1, 256)), 0x2007},
        AnswerCase{"x25 modulo 128", Protocol(0, 0, 2, {}, {}, Channels(1, 4, 128)), 0x2007},
        AnswerCase{"x25 window 8", Protocol(0, 0, 2, {}, {}, Channels(1, 4, 8, 8)), 0x2007},
        AnswerCase{"x25 incoming range", Protocol(0, 0, 2, {}, {}, Words({1, 1, 1, 4, 0, 0, 8, 2})), 0x2007},
        AnswerCase{"x25 configuration of 10 bytes", Protocol(0, 0, 2, {}, {}, Words({0, 0, 1, 4, 0})), 0x2007}),
    testsupport::RowName{});

TEST_F(BProtocolParseTest, EmptyStructGivesX75Defaults) {
  EXPECT_EQ(Parse({}), CAPI_NOERROR);
  // The OR is 0 only when all three protocols are 0.
  EXPECT_EQ(params.b1 | params.b2 | params.b3, 0);
  EXPECT_EQ(params.link.addressA, 3);
  EXPECT_EQ(params.link.addressB, 1);
  EXPECT_EQ(params.link.modulo, 8);
  EXPECT_EQ(params.link.window, 7);
}

TEST_F(BProtocolParseTest, EmptyLinkConfigurationsGiveEachB2ItsDefaults) {
  struct Row {
    USHORT b2;
    USHORT b3;
    B2LinkParams link;
  };
  // The B2 3 row uses B3 2 because the table has no triple {0, 3, 0}; with B3 0 the answer would
  // be 0x3007 before any link default was set.
  for (const Row& row : {Row{0, 0, {3, 1, 8, 7}}, Row{9, 0, {0, 1, 128, 7}}, Row{3, 2, {3, 0, 128, 1}}}) {
    ASSERT_EQ(Parse(Protocol(0, row.b2, row.b3)), CAPI_NOERROR) << row.b2;
    EXPECT_EQ(std::memcmp(&params.link, &row.link, sizeof row.link), 0) << "B2 " << row.b2;
  }
}

TEST_F(BProtocolParseTest, LinkAndChannelsAreTakenAsConfigured) {
  ASSERT_EQ(Parse(Protocol(0, 0, 2, {}, Link(1, 3, 128, 9), Channels(2, 3, 8, 7))), CAPI_NOERROR);
  EXPECT_EQ(params.link.addressA, 1);
  EXPECT_EQ(params.link.addressB, 3);
  EXPECT_EQ(params.link.modulo, 128);
  EXPECT_EQ(params.link.window, 9);
  // Order of the fields: B3 protocol, incoming range, two-way range 2 to 3, outgoing range,
  // modulo, window.
  const B3ChannelParams expected{2, 0, 0, 2, 3, 0, 0, 8, 7};
  EXPECT_EQ(std::memcmp(&params.channels, &expected, sizeof expected), 0);
}

TEST_F(BProtocolParseTest, EmptyChannelConfigurationGivesFourChannelsWindowTwo) {
  ASSERT_EQ(Parse(Protocol(0, 0, 1)), CAPI_NOERROR);
  const B3ChannelParams expected{1, 0, 0, 1, 4, 0, 0, 8, 2};
  EXPECT_EQ(std::memcmp(&params.channels, &expected, sizeof expected), 0);
}

TEST_F(BProtocolParseTest, BadLinkConfigurationStillReadsTheChannels) {
  // Window 9 is too large for modulo 8, which allows at most 7. The fault must be kept although
  // the channel configuration after it is read without one.
  EXPECT_EQ(Parse(Protocol(0, 0, 2, {}, Link(3, 1, 8, 9), Channels(1, 2))), 0x2007);
  EXPECT_EQ(params.channels.protocol, 2);
  EXPECT_EQ(params.channels.htc, 2);
}

TEST_F(BProtocolParseTest, BlockSizeIsStored) {
  ASSERT_EQ(Parse(Protocol(0x8001, 1, 0, Words({256, 0, 0, 0}))), CAPI_NOERROR);
  EXPECT_EQ(params.b1ConfigWord, 256);
}

TEST_F(BProtocolParseTest, ModemBlockTakesTheB1WordsAndTheLineLimits) {
  driverLineSettings.MaxModemRate = 9600;
  driverLineSettings.CodingLaw = 2;
  // The line's limit brings 14400 down to 9600, and coding law 2 adds bit 0x4000 to the options,
  // turning 0x0001 into 0x4001.
  ASSERT_EQ(Parse(Protocol(8, 1, 0, Words({14400, 8, 0, 1, 0x0001, 1}), Words({0x0003}))), CAPI_NOERROR);
  EXPECT_EQ(params.modem.length, MODEM_BLOCK_LENGTH);
  EXPECT_EQ(params.modem.rate, 9600);
  EXPECT_EQ(params.modem.bitsPerCharacter, 8);
  EXPECT_EQ(params.modem.stopBits, 1);
  EXPECT_EQ(params.modem.options, 0x4001);
  EXPECT_EQ(params.modem.speedNegotiation, 1);
  EXPECT_EQ(params.modem.b2Options, 3);
  EXPECT_EQ(params.fax.length, 0);

  // Second pass with coding law 1, which clears bit 0x4000 again. The B1 configuration has five
  // words, so the sixth, speed negotiation, must come out as 0 and not keep the 1 from the first
  // pass.
  driverLineSettings.CodingLaw = 1;
  ASSERT_EQ(Parse(Protocol(8, 1, 0, Words({0, 7, 0, 1, 0x4000}))), CAPI_NOERROR);
  EXPECT_EQ(params.modem.rate, 9600) << "rate 0 (any) takes the line's maximum";
  EXPECT_EQ(params.modem.options, 0);
  EXPECT_EQ(params.modem.speedNegotiation, 0) << "only the words the configuration holds";
  EXPECT_EQ(params.modem.b2Options, 0) << "a B2 configuration that is not 2 bytes";
}

TEST_F(BProtocolParseTest, FaxBlockTakesRateLevelAndTheB3Configuration) {
  driverLineSettings.FaxMaxTransmissionRate = 9600;
  driverLineSettings.FaxDisableECM = 1;
  driverLineSettings.CodingLaw = 2;
  // The first two bytes are the resolution word 0x0001. With 0x4000 for the coding law and 0x8000
  // for no ECM it becomes 0xC001, so byte 0 stays 0x01 and byte 1 becomes 0xC0. The other bytes
  // must arrive unchanged.
  const Bytes b3Config = {0x01, 0x00, 0x00, 0x00, 0x03, 'A', 'B', 'C', 0x00};
  ASSERT_EQ(Parse(Protocol(4, 4, 4, Words({14400, 3}), {}, b3Config)), CAPI_NOERROR);
  EXPECT_EQ(params.fax.length, FAX_BLOCK_HEADER + b3Config.size());
  EXPECT_EQ(params.fax.rate, 9600);
  EXPECT_EQ(params.fax.transmitLevel, 3);
  EXPECT_EQ(params.fax.b3Config[0], 0x01);
  EXPECT_EQ(params.fax.b3Config[1], 0xC0) << "µ-law and no ECM join the resolution word";
  EXPECT_EQ(Bytes(params.fax.b3Config + 2, params.fax.b3Config + b3Config.size()),
            Bytes(b3Config.begin() + 2, b3Config.end()));
  EXPECT_EQ(params.modem.length, 0);
}

TEST_F(BProtocolParseTest, OversizeFaxConfigurationIsNotCopied) {
  // One byte more than the block can hold. The parser still answers without error, and the length
  // then counts the header alone.
  const Bytes b3Config(FAX_B3_CONFIG_BYTES + 1, 0x41);
  ASSERT_EQ(Parse(Protocol(4, 4, 4, Words({4800}), {}, b3Config)), CAPI_NOERROR);
  EXPECT_EQ(params.fax.length, FAX_BLOCK_HEADER);
  // Holds while the line's fax rate limit is 0 or at least 4800; this test does not set it.
  EXPECT_EQ(params.fax.rate, 4800);
  EXPECT_EQ(params.fax.transmitLevel, 0) << "a B1 configuration of 2 bytes has no level";
}

}  // namespace
