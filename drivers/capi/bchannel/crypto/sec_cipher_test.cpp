/*
 * Checks the stream cipher against OpenSSL and against its own inverse. EncipherFrames and
 * DecipherFrames push several frames through one context, and the result is compared with a single
 * reference run over the joined frames, which matches only if the vector carries over from frame
 * to frame. Separate tests cover 8-bit output feedback, pad counts, a short last block and refused
 * modes. The random generators have fixed seeds, so a failing round can be repeated.
 */
#include "sec_cipher.h"

#include <gtest/gtest.h>

#include <random>

#include "bignum_test_support.h"
#include "openssl_reference.h"

namespace {

using reference::Octets;
using cryptotest::RandomOctets;

const Octets kInitialVector(SEC_INITIAL_VECTOR, SEC_INITIAL_VECTOR + SEC_DES_BLOCK);

// Our cipher over several frames in a row: the vector runs on between them.
Octets EncipherFrames(UCHAR mode, const Octets& key, const std::vector<Octets>& frames) {
  SecCipher cipher;
  EXPECT_TRUE(SecCipherStartEncipher(mode, key.data(), &cipher));
  Octets out;
  for (const Octets& frame : frames) {
    // Each frame is padded on its own, so in the block modes a short frame puts pad octets in the
    // middle of the joined cipher text.
    Octets cipherText(frame.size() + SecPadCount(static_cast<USHORT>(frame.size()), cipher));
    EXPECT_TRUE(SecEncipher(frame.data(), static_cast<USHORT>(frame.size()), cipherText.data(), &cipher));
    out.insert(out.end(), cipherText.begin(), cipherText.end());
  }
  return out;
}

// lengths are the plain lengths in the order of enciphering; another order would break the
// chaining and the offsets.
Octets DecipherFrames(UCHAR mode, const Octets& key, const Octets& cipherText, const std::vector<size_t>& lengths) {
  SecCipher cipher;
  EXPECT_TRUE(SecCipherStartDecipher(mode, key.data(), &cipher));
  Octets out;
  size_t offset = 0;
  for (size_t length : lengths) {
    Octets plain(length);
    EXPECT_TRUE(SecDecipher(cipherText.data() + offset, static_cast<USHORT>(length), plain.data(), &cipher));
    // Steps over the pad octets as well: a 13-octet frame in CBC takes 16 octets of cipher text
    // but adds only 13 to out.
    offset += length + SecPadCount(static_cast<USHORT>(length), cipher);
    out.insert(out.end(), plain.begin(), plain.end());
  }
  return out;
}

struct ModeCase {
  const char* name;
  UCHAR mode;
  const char* openSslName;
  // Whole units leave no pad octets between frames; with padding, the joined plain text would no
  // longer match what was enciphered.
  size_t unit;  // frame lengths are multiples of this, so OpenSSL sees one stream
};

void PrintTo(const ModeCase& row, std::ostream* os) { *os << row.name; }

// OFB is tested apart from these, because OpenSSL's DES-OFB feeds back 64 bits and not 8.
const ModeCase kOpenSslModes[] = {
    {"Ecb", SEC_MODE_ECB, "DES-ECB", 8},
    {"Cbc", SEC_MODE_CBC, "DES-CBC", 8},
    {"Cfb8", SEC_MODE_CFB8, "DES-CFB8", 1},
};

class CipherAgainstOpenSsl : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CipherAgainstOpenSsl, AgreesOnRandomKeysAndFramesAndDeciphersBack) {
  const ModeCase& row = GetParam();
  std::mt19937 random(row.mode + 100);
  for (int round = 0; round < 40; round++) {
    const Octets key = RandomOctets(random, 8);
    std::vector<Octets> frames;
    std::vector<size_t> lengths;
    Octets stream;
    for (int frame = 0; frame < 3; frame++) {
      // One to 24 units: 8 to 192 octets in the block modes, 1 to 24 octets in CFB.
      const size_t length = row.unit * (1 + random() % 24);
      frames.push_back(RandomOctets(random, length));
      lengths.push_back(length);
      stream.insert(stream.end(), frames.back().begin(), frames.back().end());
    }
    // ECB has no chaining, so the reference gets an empty vector.
    const Octets iv = row.mode == SEC_MODE_ECB ? Octets{} : kInitialVector;
    const Octets ours = EncipherFrames(row.mode, key, frames);
    ASSERT_EQ(ours, reference::Cipher(row.openSslName, key, iv, stream, true)) << "round " << round;
    ASSERT_EQ(DecipherFrames(row.mode, key, ours, lengths), stream) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CipherAgainstOpenSsl, ::testing::ValuesIn(kOpenSslModes),
                         [](const auto& info) { return std::string(info.param.name); });

// 8-bit output feedback built from single DES blocks of OpenSSL's ECB.
Octets ReferenceOfb8(const Octets& key, const Octets& in) {
  Octets vector = kInitialVector;
  Octets out;
  for (std::uint8_t octet : in) {
    // The vector is exactly one DES block. Only output[0] is used, both as keystream and as the
    // octet that enters the vector from the right.
    const Octets output = reference::Cipher("DES-ECB", key, {}, vector, true);
    out.push_back(static_cast<std::uint8_t>(octet ^ output[0]));
    vector.erase(vector.begin());
    vector.push_back(output[0]);
  }
  return out;
}

TEST(CipherOfb8, AgreesWithOutputFeedbackBuiltFromDesEcb) {
  std::mt19937 random(3);
  for (int round = 0; round < 10; round++) {
    const Octets key = RandomOctets(random, 8);
    // Lengths need not be multiples of 8, since this mode works octet by octet and adds no
    // padding.
    const std::vector<Octets> frames = {RandomOctets(random, 1 + random() % 40), RandomOctets(random, 13)};
    Octets stream = frames[0];
    stream.insert(stream.end(), frames[1].begin(), frames[1].end());
    const Octets ours = EncipherFrames(SEC_MODE_OFB8, key, frames);
    ASSERT_EQ(ours, ReferenceOfb8(key, stream)) << "round " << round;
    ASSERT_EQ(DecipherFrames(SEC_MODE_OFB8, key, ours, {frames[0].size(), frames[1].size()}), stream);
  }
}

struct PadCase {
  const char* name;
  UCHAR mode;
  USHORT length;
  UCHAR pad;
};

void PrintTo(const PadCase& row, std::ostream* os) { *os << row.name; }

// For example, 17 octets fill two blocks and one octet of a third, which leaves 7; 13 leave 3. An
// empty frame needs no block, and the one-octet modes have nothing to fill.
const PadCase kPadCases[] = {
    {"CbcWholeBlocks", SEC_MODE_CBC, 16, 0}, {"CbcOneOver", SEC_MODE_CBC, 17, 7}, {"EcbThirteen", SEC_MODE_ECB, 13, 3},
    {"CbcEmpty", SEC_MODE_CBC, 0, 0},        {"Cfb8Any", SEC_MODE_CFB8, 17, 0},   {"Ofb8Any", SEC_MODE_OFB8, 13, 0},
};

class CipherPadCount : public ::testing::TestWithParam<PadCase> {};

TEST_P(CipherPadCount, CountsTheOctetsAfterTheDataInTheLastBlock) {
  // The key has no influence on the pad count; starting the cipher merely needs one.
  const Octets key(8, 0x5A);
  SecCipher cipher;
  ASSERT_TRUE(SecCipherStartEncipher(GetParam().mode, key.data(), &cipher));
  EXPECT_EQ(SecPadCount(GetParam().length, cipher), GetParam().pad);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CipherPadCount, ::testing::ValuesIn(kPadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CipherCbc, ThirteenOctetsGoOutAsTwoBlocksAndComeBackAsThirteen) {
  std::mt19937 random(13);
  const Octets key = RandomOctets(random, 8);
  const Octets plain = RandomOctets(random, 13);
  const Octets cipherText = EncipherFrames(SEC_MODE_CBC, key, {plain});
  ASSERT_EQ(cipherText.size(), 16u);
  Octets padded = plain;
  // The reference gets the three zero octets explicitly, which pins down the value of the padding
  // as well as its size.
  padded.resize(16, 0);
  EXPECT_EQ(cipherText, reference::Cipher("DES-CBC", key, kInitialVector, padded, true));

  SecCipher cipher;
  ASSERT_TRUE(SecCipherStartDecipher(SEC_MODE_CBC, key.data(), &cipher));
  // The deciphered pad octets are zeros, so if the whole last block were copied, 00 would replace
  // the 0xEE marks in the last three places.
  Octets out(16, 0xEE);
  ASSERT_TRUE(SecDecipher(cipherText.data(), 13, out.data(), &cipher));
  EXPECT_EQ(Octets(out.begin(), out.begin() + 13), plain);
  EXPECT_EQ(Octets(out.begin() + 13, out.end()), Octets(3, 0xEE)) << "wrote past the plain length";
}

TEST(CipherStart, RefusesAModeOutsideTheFour) {
  const Octets key(8, 1);
  // Left without initial values on purpose of the check: the refused start itself has to put the
  // context into the state that the calls below refuse.
  SecCipher cipher;
  // 4 is the first number past the mode table.
  EXPECT_FALSE(SecCipherStartEncipher(4, key.data(), &cipher));
  EXPECT_FALSE(SecCipherStartDecipher(4, key.data(), &cipher));
  Octets in(8);
  Octets out(8);
  EXPECT_FALSE(SecEncipher(in.data(), 8, out.data(), &cipher));
  EXPECT_FALSE(SecDecipher(in.data(), 8, out.data(), &cipher));
}

TEST(CipherStart, EveryContextStartsFromTheInitialVector) {
  std::mt19937 random(9);
  const Octets key = RandomOctets(random, 8);
  const Octets frame = RandomOctets(random, 16);
  // Both calls build a new context. Had the vector of the first run carried over, the two cipher
  // texts would differ.
  EXPECT_EQ(EncipherFrames(SEC_MODE_CBC, key, {frame}), EncipherFrames(SEC_MODE_CBC, key, {frame}));
}

}  // namespace
