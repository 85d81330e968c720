/*
 * Checks the square-mod-n digest against a second computation with OpenSSL's big numbers, and then
 * its block handling in detail. Most messages go through the SecDigest functions, which buffer
 * octets and pass blocks on, so buffering is tested along with the arithmetic. The comparison runs
 * over several modulus sizes, since these decide the block size. The fixture tests look at H
 * between update and finish.
 */
#include "sec_sqrmn.h"

#include <gtest/gtest.h>

#include <random>

#include "openssl_reference.h"
#include "sec_digest.h"
#include "sec_rsa.h"

namespace {

using reference::Bn;
using reference::Octets;

// Makes an odd modulus of exactly the given bit length. top is the number of bits used in the
// first octet: for 505 bits there are 64 octets and top is 1, so the first octet becomes 0x01; for
// 512 bits top is 8 and the highest bit is set.
Octets RandomModulus(std::mt19937& random, unsigned bits) {
  Octets n((bits + 7) / 8);
  for (auto& octet : n) octet = static_cast<std::uint8_t>(random());
  const unsigned top = bits - 8 * (static_cast<unsigned>(n.size()) - 1);
  n[0] = static_cast<std::uint8_t>((n[0] & ((1u << top) - 1)) | 1u << (top - 1));
  n.back() |= 1;
  return n;
}

// The digest computed with OpenSSL's arithmetic, block by block.
Octets ReferenceSqrmn(const Octets& modulus, const Octets& message) {
  auto ctx = reference::NewBnCtx();
  const Bn n = reference::BnFromOctets(modulus);
  const int k = (BN_num_bits(n.get()) + 8) / 8;
  const int b = (k - 3) / 2;
  Bn m = reference::NewBn();
  BN_rshift(m.get(), n.get(), 8 * (k - 2 * b));
  // An empty message runs no round of the loop, so its digest is 2b zero octets.
  Octets h(static_cast<size_t>(2 * b), 0);
  for (size_t start = 0; start < message.size(); start += static_cast<size_t>(b)) {
    Octets x(static_cast<size_t>(2 * b), 0xFF);
    for (size_t i = 0; i < static_cast<size_t>(b) && start + i < message.size(); i++) {
      x[2 * i] = static_cast<std::uint8_t>(0xF0 | message[start + i] >> 4);
      x[2 * i + 1] = static_cast<std::uint8_t>(0xF0 | (message[start + i] & 0x0F));
    }
    for (size_t i = 0; i < x.size(); i++) x[i] ^= h[i];
    Bn square = reference::NewBn();
    BN_mod_sqr(square.get(), reference::BnFromOctets(x).get(), m.get(), ctx.get());
    h.assign(static_cast<size_t>(2 * b), 0);
    // Padding to 2b octets keeps H aligned with x for the octet-wise xor of the next round.
    BN_bn2binpad(square.get(), h.data(), 2 * b);
  }
  return h;
}

Octets Digest(const Octets& modulus, const Octets& message, std::mt19937& random) {
  SecDigest digest;
  const SecPublicKey key{static_cast<UCHAR>(modulus.size()), modulus.data()};
  EXPECT_TRUE(SecDigestStart(&digest, &key, SEC_DIGEST_SQRMN));
  size_t fed = 0;
  while (fed < message.size()) {
    // Pieces of 0 to 39 octets bring in empty updates, pieces that end inside a block and pieces
    // that cross a block's edge; the digest must not depend on the cuts.
    const size_t piece = std::min<size_t>(message.size() - fed, random() % 40);
    SecDigestUpdate(message.data() + fed, static_cast<USHORT>(piece), &digest);
    fed += piece;
  }
  SecDigestFinish(&digest);
  return Octets(digest.digest, digest.digest + digest.digestLength);
}

struct ModulusCase {
  const char* name;
  unsigned bits;
  unsigned blockSize;
};

void PrintTo(const ModulusCase& row, std::ostream* os) { *os << row.name; }

// The block size is (k - 3) / 2 with k = (bits + 8) / 8, both rounded down. 512 bits give k = 65
// and 31 octets; 511, 505 and 504 all give k = 64 and 30; 32 bits give k = 5 and a block of one
// octet.
const ModulusCase kModuli[] = {
    {"Bits512", 512, 31}, {"Bits511", 511, 30}, {"Bits505", 505, 30}, {"Bits504", 504, 30}, {"Bits256", 256, 15},
    {"Bits32", 32, 1},
};

class SqrmnAgainstOpenSsl : public ::testing::TestWithParam<ModulusCase> {};

TEST_P(SqrmnAgainstOpenSsl, AgreesOverMessagesOfEveryShape) {
  std::mt19937 random(GetParam().bits);
  const Octets modulus = RandomModulus(random, GetParam().bits);
  SecSqrmn sqrmn;
  ASSERT_TRUE(SecSqrmnStart(&sqrmn, modulus.data(), static_cast<ULONG>(modulus.size())));
  ASSERT_EQ(sqrmn.blockSize, GetParam().blockSize);
  const size_t b = GetParam().blockSize;
  // The lengths sit on both sides of a block's edge, with several blocks beyond. For the 32-bit
  // modulus b is 1, so some of them coincide.
  for (size_t length : {size_t{0}, size_t{1}, b - 1, b, b + 1, 2 * b, 3 * b + 5, size_t{300}}) {
    Octets message(length);
    for (auto& octet : message) octet = static_cast<std::uint8_t>(random());
    const Octets ours = Digest(modulus, message, random);
    ASSERT_EQ(ours.size(), 2 * b);
    ASSERT_EQ(ours, ReferenceSqrmn(modulus, message)) << length << " octets";
  }
}

INSTANTIATE_TEST_SUITE_P(Moduli, SqrmnAgainstOpenSsl, ::testing::ValuesIn(kModuli),
                         [](const auto& info) { return std::string(info.param.name); });

class SqrmnBlocks : public ::testing::Test {
 protected:
  // The modulus is a member because key only points at its octets, which must outlive SetUp.
  void SetUp() override {
    std::mt19937 random(7);
    modulus = RandomModulus(random, 512);
    key = {static_cast<UCHAR>(modulus.size()), modulus.data()};
    ASSERT_TRUE(SecDigestStart(&digest, &key, SEC_DIGEST_SQRMN));
    b = digest.sqrmn.blockSize;
  }
  Octets modulus;
  SecPublicKey key{};
  SecDigest digest;
  ULONG b = 0;
};

// A full block must not wait in the buffer, and finish must not add a block of fillers: the
// digest, read back as a number, equals H as it stood after the update.
TEST_F(SqrmnBlocks, AMessageOfOneBlockIsAbsorbedAtUpdateAndNothingMoreAtFinish) {
  const Octets message(b, 0x5A);
  SecDigestUpdate(message.data(), static_cast<USHORT>(b), &digest);
  EXPECT_EQ(digest.buffered, 0);
  EXPECT_FALSE(SecBigNumIsZero(digest.sqrmn.value));
  const SecBigNum afterUpdate = digest.sqrmn.value;
  SecDigestFinish(&digest);
  SecBigNum finished;
  SecBigNumFromOctets(&finished, digest.digest, digest.digestLength);
  EXPECT_EQ(SecBigNumCompare(finished, afterUpdate), 0);
}

TEST_F(SqrmnBlocks, OneOctetMoreMakesASecondBlockOfOneOctetAndFillers) {
  Octets message(b + 1, 0x5A);
  message.back() = 0x3C;
  SecDigestUpdate(message.data(), static_cast<USHORT>(message.size()), &digest);
  EXPECT_EQ(digest.buffered, 1);
  // Copied before finish, because finishing sets H back to 0.
  const SecBigNum afterFirst = digest.sqrmn.value;
  SecDigestFinish(&digest);

  // The second block is built by hand: 0x3C splits into 0xF3 and 0xFC, and the other octets stay
  // 0xFF.
  Octets second(2 * b, 0xFF);
  second[0] = 0xF3;
  second[1] = 0xFC;
  SecBigNum x;
  SecBigNumFromOctets(&x, second.data(), static_cast<ULONG>(second.size()));
  SecBigNumXor(&x, x, afterFirst);
  SecBigNum expected;
  SecBigNumModMul(&expected, x, x, digest.sqrmn.reducedModulus);
  SecBigNum finished;
  SecBigNumFromOctets(&finished, digest.digest, digest.digestLength);
  EXPECT_EQ(SecBigNumCompare(finished, expected), 0);
}

// The second message is fed without another SecDigestStart, so equal digests show that nothing of
// the first is left in H or the buffer.
TEST_F(SqrmnBlocks, FinishStartsTheNextMessageFromZero) {
  const Octets message = {1, 2, 3};
  SecDigestUpdate(message.data(), 3, &digest);
  SecDigestFinish(&digest);
  const Octets first(digest.digest, digest.digest + digest.digestLength);
  SecDigestUpdate(message.data(), 3, &digest);
  SecDigestFinish(&digest);
  EXPECT_EQ(Octets(digest.digest, digest.digest + digest.digestLength), first);
}

TEST(SqrmnStart, RefusesAModulusTooShortForABlockOrTooLongForTheWorkAreas) {
  SecSqrmn sqrmn;
  // 31 bits give k = (31 + 8) / 8 = 4, one below the smallest k that yields a block.
  const Octets shortModulus = {0x7F, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(SecSqrmnStart(&sqrmn, shortModulus.data(), 4));
  const Octets longModulus(65, 0xFF);
  EXPECT_FALSE(SecSqrmnStart(&sqrmn, longModulus.data(), 65));
  SecDigest digest;
  EXPECT_FALSE(SecDigestStart(&digest, nullptr, SEC_DIGEST_SQRMN));
  EXPECT_FALSE(SecDigestStart(&digest, nullptr, 2));
}

}  // namespace
