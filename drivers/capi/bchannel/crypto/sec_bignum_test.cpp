/*
 * Checks the big number arithmetic against OpenSSL on random operands, and a few edge cases
 * against fixed results. Each random round feeds the same octets to both libraries and compares
 * the results as octet strings, so the internal word layout does not matter. The preconditions of
 * the tested functions, such as a nonzero divisor or a minuend that is not the smaller number, are
 * arranged before the calls, because breaking them would trip an assertion instead of returning an
 * error.
 */
#include "sec_bignum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bignum_test_support.h"
#include "openssl_reference.h"

namespace {

using reference::Bn;
using reference::Octets;
using cryptotest::Num;
using cryptotest::OctetsOf;
using cryptotest::RandomOctets;

Octets Shortest(const BIGNUM* bn) { return reference::BnToOctets(bn); }

// Random operands of up to 64 octets, with the lengths that catch carries:
// empty, one octet, whole words and all-ones.
class BigNumAgainstOpenSsl : public ::testing::Test {
 protected:
  Octets Operand() {
    switch (random() % 5) {
      case 0:
        // Gives 4, 8 or 12 octets of 0xFF, that is one to three full words, where adding even 1
        // carries through every word.
        return Octets(random() % 3 * 4 + 4, 0xFF);
      case 1:
        return RandomOctets(random, 1);
      default:
        return RandomOctets(random, 1 + random() % 64);
    }
  }
  // The fixed seed restarts the same sequence for each test, as GoogleTest builds a new fixture
  // every time; a failing round number can therefore be reproduced.
  std::mt19937 random{5};
  reference::BnCtx ctx = reference::NewBnCtx();
};

TEST_F(BigNumAgainstOpenSsl, AddSubtractMultiplyAndCompare) {
  for (int round = 0; round < 500; round++) {
    const Octets a = Operand();
    const Octets b = Operand();
    const Bn bnA = reference::BnFromOctets(a);
    const Bn bnB = reference::BnFromOctets(b);
    Bn expected = reference::NewBn();
    SecBigNum result;

    SecBigNumAdd(&result, Num(a), Num(b));
    BN_add(expected.get(), bnA.get(), bnB.get());
    ASSERT_EQ(OctetsOf(result), Shortest(expected.get())) << "add, round " << round;

    SecBigNumMul(&result, Num(a), Num(b));
    BN_mul(expected.get(), bnA.get(), bnB.get(), ctx.get());
    ASSERT_EQ(OctetsOf(result), Shortest(expected.get())) << "multiply, round " << round;

    ASSERT_EQ(SecBigNumCompare(Num(a), Num(b)), BN_cmp(bnA.get(), bnB.get())) << "compare, round " << round;
    // SecBigNumSub asserts a >= b, so the subtraction is tried only for pairs in that order.
    if (BN_cmp(bnA.get(), bnB.get()) >= 0) {
      SecBigNumSub(&result, Num(a), Num(b));
      BN_sub(expected.get(), bnA.get(), bnB.get());
      ASSERT_EQ(OctetsOf(result), Shortest(expected.get())) << "subtract, round " << round;
    }
  }
}

TEST_F(BigNumAgainstOpenSsl, DivideGivesQuotientAndRemainder) {
  for (int round = 0; round < 300; round++) {
    SecBigNum product;
    // A product of two operands reaches 128 octets, twice what SecBigNumFromOctets accepts, so
    // long dividends are made by multiplying and then exported for OpenSSL.
    SecBigNumMul(&product, Num(Operand()), Num(Operand()));
    const Octets dividend = OctetsOf(product);
    Octets divisor = Operand();
    // A random single octet may be 0, and SecBigNumDivide asserts on a zero divisor.
    if (SecBigNumIsZero(Num(divisor))) divisor = {7};
    SecBigNum quotient;
    SecBigNum remainder;
    SecBigNumDivide(&quotient, &remainder, product, Num(divisor));
    Bn q = reference::NewBn();
    Bn r = reference::NewBn();
    BN_div(q.get(), r.get(), reference::BnFromOctets(dividend).get(), reference::BnFromOctets(divisor).get(),
           ctx.get());
    ASSERT_EQ(OctetsOf(quotient), Shortest(q.get())) << "round " << round;
    ASSERT_EQ(OctetsOf(remainder), Shortest(r.get())) << "round " << round;
  }
}

TEST_F(BigNumAgainstOpenSsl, ModularPowerAndInverse) {
  for (int round = 0; round < 60; round++) {
    Octets modulus = RandomOctets(random, 1 + random() % 64);
    modulus.back() |= 1;
    // The top bit makes the modulus use its full length, and with the low bit set it is odd. Even
    // a single octet is then at least 0x81, so the modulus is never 0 or 1.
    modulus.front() |= 0x80;
    const Octets x = Operand();
    const Octets e = RandomOctets(random, 1 + random() % 64);
    const Bn bnN = reference::BnFromOctets(modulus);
    Bn expected = reference::NewBn();
    SecBigNum result;

    SecBigNumModPower(&result, Num(x), Num(e), Num(modulus));
    BN_mod_exp(expected.get(), reference::BnFromOctets(x).get(), reference::BnFromOctets(e).get(), bnN.get(),
               ctx.get());
    ASSERT_EQ(OctetsOf(result), Shortest(expected.get())) << "power, round " << round;

    const bool invertible = BN_mod_inverse(expected.get(), reference::BnFromOctets(x).get(), bnN.get(), ctx.get());
    // OpenSSL queues an error when no inverse exists; that is an expected outcome here, so the
    // queue is emptied before the next round.
    ERR_clear_error();
    ASSERT_EQ(SecBigNumModInverse(&result, Num(x), Num(modulus)) != 0, invertible) << "inverse, round " << round;
    if (invertible) {
      ASSERT_EQ(OctetsOf(result), Shortest(expected.get())) << "inverse, round " << round;
    }

    // The operands need not be below the modulus or in order, so this covers both the reduction
    // and the branch that adds the modulus.
    SecBigNumModSub(&result, Num(x), Num(e), Num(modulus));
    BN_mod_sub(expected.get(), reference::BnFromOctets(x).get(), reference::BnFromOctets(e).get(), bnN.get(),
               ctx.get());
    ASSERT_EQ(OctetsOf(result), Shortest(expected.get())) << "subtract, round " << round;
  }
}

TEST_F(BigNumAgainstOpenSsl, ShiftXorAndBitLength) {
  for (int round = 0; round < 300; round++) {
    const Octets a = Operand();
    const Octets b = Operand();
    // Ranges from -100 to 99, which covers shifts across several words both ways and shifts that
    // push short operands out entirely.
    const LONG bits = static_cast<LONG>(random() % 200) - 100;
    SecBigNum result;
    SecBigNumShift(&result, Num(a), bits);
    Bn expected = reference::NewBn();
    if (bits >= 0) {
      BN_lshift(expected.get(), reference::BnFromOctets(a).get(), bits);
    } else {
      BN_rshift(expected.get(), reference::BnFromOctets(a).get(), -bits);
    }
    ASSERT_EQ(OctetsOf(result), Shortest(expected.get())) << "shift by " << bits << ", round " << round;
    ASSERT_EQ(SecBigNumBitLength(Num(a)), static_cast<ULONG>(BN_num_bits(reference::BnFromOctets(a).get())));

    Octets longer = a.size() >= b.size() ? a : b;
    const Octets& shorter = a.size() >= b.size() ? b : a;
    // The strings are big-endian, so they are aligned at their last octets: with lengths 5 and 2,
    // the shorter one changes octets 3 and 4.
    for (size_t i = 0; i < shorter.size(); i++) longer[longer.size() - shorter.size() + i] ^= shorter[i];
    SecBigNumXor(&result, Num(a), Num(b));
    ASSERT_EQ(OctetsOf(result), Shortest(reference::BnFromOctets(longer).get())) << "xor, round " << round;
  }
}

TEST(BigNumInverse, FailsForZeroAndForACommonFactor) {
  SecBigNum result;
  EXPECT_FALSE(SecBigNumModInverse(&result, Num({0}), Num({97})));
  // 97 reduces to 0 modulo 97, so it fails like a plain zero, whereas 6 and 15 fail through their
  // common factor 3.
  EXPECT_FALSE(SecBigNumModInverse(&result, Num({97}), Num({97})));
  EXPECT_FALSE(SecBigNumModInverse(&result, Num({6}), Num({15})));
  ASSERT_TRUE(SecBigNumModInverse(&result, Num({3}), Num({7})));
  // 3 * 5 = 15 = 2 * 7 + 1.
  EXPECT_EQ(OctetsOf(result), Octets{5});
}

TEST(BigNumPower, ZeroExponentGivesOne) {
  SecBigNum result;
  SecBigNumModPower(&result, Num({5}), Num({}), Num({7}));
  EXPECT_EQ(OctetsOf(result), Octets{1});
}

TEST(BigNumOctets, ReadsBigEndianSkippingLeadingZerosAndRefusesMoreThanAModulus) {
  Octets longNumber(65, 0);
  longNumber[1] = 1;
  SecBigNum n;
  ASSERT_TRUE(SecBigNumFromOctets(&n, longNumber.data(), static_cast<ULONG>(longNumber.size())));
  // Once the leading zero is skipped, 64 octets remain and the first is 1: 63 * 8 + 1 = 505 bits.
  EXPECT_EQ(SecBigNumBitLength(n), 505u);
  // Now all 65 octets are significant, one more than the limit.
  longNumber[0] = 1;
  EXPECT_FALSE(SecBigNumFromOctets(&n, longNumber.data(), static_cast<ULONG>(longNumber.size())));
}

TEST(BigNumOctets, WritesShortestFormOrPadsToTheMinimumAndRefusesWhatDoesNotFit) {
  const SecBigNum n = Num({0x00, 0x01, 0x02, 0x03, 0x04, 0x05});
  UCHAR out[8];
  ULONG written = 0;
  ASSERT_TRUE(SecBigNumToOctets(n, out, sizeof out, 0, &written));
  EXPECT_EQ(Octets(out, out + written), (Octets{1, 2, 3, 4, 5}));
  ASSERT_TRUE(SecBigNumToOctets(n, out, sizeof out, 8, &written));
  EXPECT_EQ(Octets(out, out + written), (Octets{0, 0, 0, 1, 2, 3, 4, 5}));
  // The number needs five octets, so a capacity of four must be refused.
  EXPECT_FALSE(SecBigNumToOctets(n, out, 4, 0, &written));
  ASSERT_TRUE(SecBigNumToOctets(Num({}), out, sizeof out, 0, &written));
  EXPECT_EQ(written, 0u);
}

}  // namespace
