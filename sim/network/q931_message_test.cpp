/*
 * Checks the call control codec against hand-written octets in both directions, then the readers
 * and writers of single elements. The codec tests first compare whole messages with their exact
 * encoding, then feed the decoder shifts, unknown elements, false lengths and broken headers. The
 * element tests work on contents alone, without the identifier and length octets that surround
 * them in a message.
 */
#include "q931_message.h"

#include <gtest/gtest.h>

#include <vector>

#include "q931_elements.h"
#include "test_terminal.h"
#include "testsupport/hex.h"

namespace sim::network {
namespace {


// One row serves both directions, so `bytes` has to be the exact form the encoder writes, not just
// one the decoder accepts.
struct Q931CodecCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  Q931Message message;
};

TEST(Q931Codec, DecodesAndEncodesMessages) {
  Q931Message setup = MakeMessage(MT_SETUP, 1, false);
  // Elements are compared in order, so they are added as they stand in the octets. The
  // single-octet one is 0xA1 alone, with no length after it.
  setup.AddSingle(IE_SENDING_COMPLETE)
      .Add(IE_BEARER_CAPABILITY, {0x80, 0x90, 0xA3})
      .Add(IE_CHANNEL_IDENTIFICATION, {0x83})
      .Add(IE_CALLED_PARTY_NUMBER, {0x81, '1', '2'});
  // The flag travels as the top bit of the first call reference octet: 0x05 becomes 0x85.
  Q931Message release = MakeMessage(MT_RELEASE_COMPLETE, 0x05, true);
  release.Add(IE_CAUSE, {0x82, 0xD1});
  // The codeset is kept on the element, so the encoder has to produce the shift octet 0x9E itself
  // before 0x7A.
  Q931Message codeset6 = MakeMessage(MT_INFORMATION, 2, true);
  codeset6.Add(0x7A, {0x01}, 6);
  // A zero length leaves a single 0x00 where the call reference would be, with no value octet and
  // no flag.
  Q931Message dummy = MakeMessage(MT_INFORMATION, 0, false);
  dummy.crLength = 0;
  dummy.Add(0x3A, {'5', '5'});
  // 0x1F7 is 0x100 plus the second type octet, so it is written as 0x00, 0xF7. Bit 8 is allowed in
  // that second octet.
  Q931Message escaped = MakeMessage(0x1F7, 0, false);
  escaped.crLength = 1;
  // With two octets the flag sits in the high one: 0x1234 is written as 0x92, 0x34.
  Q931Message twoOctet = MakeMessage(MT_STATUS, 0x1234, true);
  twoOctet.crLength = 2;

  const std::vector<Q931CodecCase> cases{
      {"SETUP from a terminal",
       {0x08, 0x01, 0x01, 0x05, 0xA1, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x01, 0x83, 0x70, 0x03, 0x81, '1', '2'},
       setup},
      {"RELEASE COMPLETE with flag and cause 81", {0x08, 0x01, 0x85, 0x5A, 0x08, 0x02, 0x82, 0xD1}, release},
      {"element in codeset 6 after a non-locking shift", {0x08, 0x01, 0x82, 0x7B, 0x9E, 0x7A, 0x01, 0x01},
       codeset6},
      {"dummy call reference", {0x08, 0x00, 0x7B, 0x3A, 0x02, '5', '5'}, dummy},
      {"escaped message type", {0x08, 0x01, 0x00, 0x00, 0xF7}, escaped},
      {"two-octet call reference", {0x08, 0x02, 0x92, 0x34, 0x7D}, twoOctet},
  };
  for (const auto& c : cases) {
    Q931Decoded decoded = DecodeQ931(c.bytes);
    ASSERT_TRUE(decoded.message) << c.name << ": " << testsupport::Hex(c.bytes);
    EXPECT_EQ(*decoded.message, c.message) << c.name << ": " << testsupport::Hex(c.bytes);
    EXPECT_FALSE(decoded.overrunElement) << c.name;
    // Encodes the expected message rather than the decoded one, so a decoder error cannot hide an
    // encoder error.
    EXPECT_EQ(EncodeQ931(c.message), c.bytes) << c.name << ": encoded " << testsupport::Hex(EncodeQ931(c.message));
  }
}

// 0x96 differs from the non-locking 0x9E by bit 4. Both 0x7A and the later 0x23 must therefore
// land in codeset 6, not just the first.
TEST(Q931Codec, LockingShiftMovesEveryFollowingElement) {
  std::vector<std::uint8_t> bytes{0x08, 0x01, 0x01, 0x05, 0x96, 0x7A, 0x01, 0x05, 0x23, 0x01, 0x01};
  Q931Decoded decoded = DecodeQ931(bytes);
  ASSERT_TRUE(decoded.message);
  ASSERT_EQ(decoded.message->elements.size(), 2u);
  EXPECT_EQ(decoded.message->elements[0].codeset, 6);
  EXPECT_EQ(decoded.message->elements[1].codeset, 6);
}

// Element 0x55 holds three octets of 0x70, which is also the called party number's identifier.
// Only a decoder that steps over all three reaches the bearer capability at 0x04.
TEST(Q931Codec, SkipsUnknownElementsByTheirLength) {
  std::vector<std::uint8_t> bytes{0x08, 0x01, 0x01, 0x05, 0x55, 0x03, 0x70, 0x70, 0x70, 0x04, 0x02, 0x88, 0x90};
  Q931Decoded decoded = DecodeQ931(bytes);
  ASSERT_TRUE(decoded.message);
  ASSERT_NE(decoded.message->Find(IE_BEARER_CAPABILITY), nullptr)
      << "an unknown element's contents were read as elements";
  EXPECT_EQ(decoded.message->Find(0x70), nullptr);
}

TEST(Q931Codec, StopsAtAnElementThatRunsPastTheEnd) {
  std::vector<std::uint8_t> buffer{0x08, 0x01, 0x01, 0x05, 0x18, 0x01, 0x89, 0x70, 0x09, '1', 0xEE, 0xEE, 0xEE};
  // Only the first ten octets belong to the message; the rest must not be read.
  Q931Decoded decoded = DecodeQ931(std::span(buffer).first(10));
  ASSERT_TRUE(decoded.message);
  // The number claims nine octets and one is left. The message is still delivered, with the
  // channel identification that was read before it.
  EXPECT_EQ(decoded.overrunElement, IE_CALLED_PARTY_NUMBER);
  EXPECT_EQ(decoded.message->elements.size(), 1u);
}

// A length of 2 with one octet left is too short, while a length of 3 is refused as such even
// though enough octets follow.
TEST(Q931Codec, RejectsHeadersItCannotRead) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Q931Error error;
  };
  const std::vector<Case> cases{
      {"empty", {}, Q931Error::TooShort},
      {"no message type", {0x08, 0x01, 0x01}, Q931Error::TooShort},
      {"call reference longer than the message", {0x08, 0x02, 0x01}, Q931Error::TooShort},
      {"call reference length 3", {0x08, 0x03, 0x00, 0x00, 0x01, 0x05}, Q931Error::CallReferenceTooLong},
      {"escape without a type", {0x08, 0x01, 0x01, 0x00}, Q931Error::TooShort},
      {"type with bit 8", {0x08, 0x01, 0x01, 0x85}, Q931Error::BadMessageType},
  };
  for (const auto& c : cases) {
    Q931Decoded decoded = DecodeQ931(c.bytes);
    EXPECT_FALSE(decoded.message) << c.name;
    EXPECT_EQ(decoded.error, c.error) << c.name;
  }
}

TEST(Q931Elements, ReadsAndWritesTheElementsTheNetworkUses) {
  // 0x8A is 0x80 for the last octet, 0x08 for the first flag and 2 for the channel.
  EXPECT_EQ(EncodeChannelIdentification({true, false, 2}), std::vector<std::uint8_t>{0x8A});
  EXPECT_EQ(DecodeChannelIdentification(std::vector<std::uint8_t>{0x81}), (ChannelIdentification{false, false, 1}));
  EXPECT_EQ(DecodeChannelIdentification(std::vector<std::uint8_t>{0x89, 0x00}), std::nullopt) << "basic access: one octet";
  EXPECT_EQ(EncodeCause({2, 81, {}}), (std::vector<std::uint8_t>{0x82, 0xD1}));
  // Bit 8 clear in 0x02 announces octet 3a, so the cause is taken from the third octet: 0x90
  // without its top bit is 16.
  EXPECT_EQ(DecodeCause(std::vector<std::uint8_t>{0x02, 0x80, 0x90}), (Cause{2, 16, {}})) << "with octet 3a";
  EXPECT_EQ(DecodeCause(std::vector<std::uint8_t>{0x82}), std::nullopt);
  // The second value is optional. When present, the first octet goes out as 0x01 with bit 8 clear;
  // when absent, as in the next case, 0xA1 stands for 0x21.
  EXPECT_EQ(EncodePartyNumber({0x01, 0x03, "111"}), (std::vector<std::uint8_t>{0x01, 0x83, '1', '1', '1'}));
  EXPECT_EQ(DecodePartyNumber(std::vector<std::uint8_t>{0xA1, '4', '2'}), (PartyNumber{0x21, std::nullopt, "42"}));
  EXPECT_EQ(DecodePartyNumber(std::vector<std::uint8_t>{0x01}), std::nullopt) << "octet 3a missing";
  EXPECT_EQ(DecodeCallState(std::vector<std::uint8_t>{0x0A}), 10);
  auto bc = DecodeBearerCapability(std::vector<std::uint8_t>{0x80, 0x90, 0xA3});
  ASSERT_TRUE(bc);
  EXPECT_EQ(bc->transferCapability, 0);
  EXPECT_EQ(bc->modeAndRate, BC_CIRCUIT_64K);
  EXPECT_FALSE(DecodeBearerCapability(std::vector<std::uint8_t>{0x80})) << "too short";
  EXPECT_FALSE(DecodeBearerCapability(std::vector<std::uint8_t>{0x85, 0x90})) << "unknown transfer capability";
  // The class is the low bits of the octet, and not every value is accepted: 6 is, 3 is not.
  EXPECT_EQ(DecodeRestartClass(std::vector<std::uint8_t>{0x86}), 6);
  EXPECT_FALSE(DecodeRestartClass(std::vector<std::uint8_t>{0x83}));
}

}  // namespace
}  // namespace sim::network
