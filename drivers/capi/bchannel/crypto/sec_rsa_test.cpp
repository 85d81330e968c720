/*
 * Compares the RSA code with OpenSSL and checks the padding and the refusal of bad keys. Keys of
 * 512 bits are set against OpenSSL's own raw RSA operation, smaller ones against plain modular
 * exponentiation on its big numbers. The helpers at the top turn OpenSSL keys into the octet
 * layouts the code under test reads. Tables of named rows then drive the cases for malformed
 * frames and malformed secret keys.
 */
#include "sec_rsa.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <random>

#include "bignum_test_support.h"
#include "openssl_reference.h"

namespace {

using reference::Bn;
using reference::Octets;
using cryptotest::Num;
using cryptotest::OctetsOf;

// Lets unique_ptr release an EVP_PKEY with OpenSSL's own function, also when an ASSERT leaves the
// test early.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Octets Param(const EVP_PKEY* key, const char* name) {
  // With a null pointer passed in, OpenSSL allocates the number itself, and the caller has to free
  // it.
  BIGNUM* bn = nullptr;
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
  Octets out = reference::BnToOctets(bn);
  BN_free(bn);
  return out;
}

Octets SecretKeyOctets(const Octets& p, const Octets& q) {
  // Braces make a vector holding one octet, the length of p; parentheses would make a vector of
  // that many zeros. For p = {7} and q = {11} the whole key is {1, 7, 1, 11}.
  Octets key{static_cast<std::uint8_t>(p.size())};
  key.insert(key.end(), p.begin(), p.end());
  key.push_back(static_cast<std::uint8_t>(q.size()));
  key.insert(key.end(), q.begin(), q.end());
  return key;
}

// Gives x as many octets as the modulus but a smaller first octet, so x is below it whatever the
// rest holds. With a first modulus octet of 0xC5, a drawn 0xE0 becomes 0x1B. The modulus must not
// start with a zero octet, since that octet is the divisor.
Octets RandomBelow(std::mt19937& random, const Octets& modulus) {
  Octets x(modulus.size());
  for (auto& octet : x) octet = static_cast<std::uint8_t>(random());
  x[0] = static_cast<std::uint8_t>(x[0] % modulus[0]);
  return x;
}

// The raw RSA operation of OpenSSL's own key (no padding, CRT inside).
Octets OpenSslRaw(EVP_PKEY* key, const Octets& in, bool privateOperation) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  // Without padding, input and output are both as long as the modulus, which is why RandomBelow
  // keeps leading zeros in x.
  Octets out(static_cast<size_t>(EVP_PKEY_get_size(key)));
  size_t length = out.size();
  // The chain stops at the first step that fails, so the context is freed on one path and the
  // failure reported after it.
  const bool ok =
      (privateOperation ? EVP_PKEY_decrypt_init(context) : EVP_PKEY_encrypt_init(context)) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1 &&
      (privateOperation ? EVP_PKEY_decrypt(context, out.data(), &length, in.data(), in.size())
                        : EVP_PKEY_encrypt(context, out.data(), &length, in.data(), in.size())) == 1;
  EVP_PKEY_CTX_free(context);
  EXPECT_TRUE(ok) << "OpenSSL refused the raw operation";
  out.resize(length);
  return out;
}

TEST(RsaAgainstOpenSsl, PublicAndCrtPrivateOperationsAgreeOnGeneratedKeysOf512Bits) {
  reference::LoadProviders();
  // The fixed seed repeats the stream that x is drawn from; the keys come from OpenSSL and not
  // from this generator.
  std::mt19937 random(512);
  for (int keyNumber = 0; keyNumber < 3; keyNumber++) {
    Pkey key(EVP_RSA_gen(512));
    ASSERT_NE(key, nullptr);
    const Octets n = Param(key.get(), OSSL_PKEY_PARAM_RSA_N);
    const Octets p = Param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1);
    const Octets q = Param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2);
    // The code under test has 65537 built in, so the comparison means nothing for a key with
    // another exponent.
    ASSERT_EQ(Param(key.get(), OSSL_PKEY_PARAM_RSA_E), (Octets{0x01, 0x00, 0x01}));
    const Octets secret = SecretKeyOctets(p, q);
    // Both key structures only point at octets, so n and secret must stay alive and unchanged
    // through the rounds below.
    const SecPublicKey publicKey{static_cast<UCHAR>(n.size()), n.data()};
    const SecSecretKey secretKey{static_cast<ULONG>(secret.size()), secret.data()};
    for (int round = 0; round < 4; round++) {
      const Octets x = RandomBelow(random, n);
      SecBigNum result;
      ASSERT_TRUE(SecRsaPublic(publicKey, Num(x), &result));
      // OpenSSL returns all 64 octets, leading zeros included, so our number is padded to the same
      // width.
      EXPECT_EQ(OctetsOf(result, 64), OpenSslRaw(key.get(), x, false)) << "public, key " << keyNumber;
      ASSERT_TRUE(SecRsaPrivate(secretKey, Num(x), &result));
      EXPECT_EQ(OctetsOf(result, 64), OpenSslRaw(key.get(), x, true)) << "private, key " << keyNumber;
    }
  }
}

// Moduli below OpenSSL's smallest generated key: primes from OpenSSL, the
// reference exponentiation with d = 65537^-1 mod (p-1)(q-1).
TEST(RsaAgainstOpenSsl, CrtPrivateOperationAgreesOnSmallerKeys) {
  std::mt19937 random(64);
  auto ctx = reference::NewBnCtx();
  // q gets three bits more than p, so the primes differ in size and cannot be equal. The largest
  // pair, 252 and 255 bits, still gives a modulus within 64 octets.
  for (int primeBits : {20, 64, 100, 200, 252}) {
    Bn p = reference::NewBn();
    Bn q = reference::NewBn();
    Bn e = reference::BnFromOctets({0x01, 0x00, 0x01});
    Bn n = reference::NewBn();
    Bn phi = reference::NewBn();
    Bn d = reference::NewBn();
    Bn pm1 = reference::NewBn();
    Bn qm1 = reference::NewBn();
    do {
      ASSERT_EQ(BN_generate_prime_ex(p.get(), primeBits, 0, nullptr, nullptr, nullptr), 1);
      ASSERT_EQ(BN_generate_prime_ex(q.get(), primeBits + 3, 0, nullptr, nullptr, nullptr), 1);
      BN_sub(pm1.get(), p.get(), BN_value_one());
      BN_sub(qm1.get(), q.get(), BN_value_one());
      // There is no d when 65537 shares a factor with (p-1)(q-1); a new pair of primes is drawn
      // then.
      BN_mul(phi.get(), pm1.get(), qm1.get(), ctx.get());
    } while (BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get()) == nullptr);
    BN_mul(n.get(), p.get(), q.get(), ctx.get());
    const Octets nOctets = reference::BnToOctets(n.get());
    const Octets secret = SecretKeyOctets(reference::BnToOctets(p.get()), reference::BnToOctets(q.get()));
    const SecPublicKey publicKey{static_cast<UCHAR>(nOctets.size()), nOctets.data()};
    const SecSecretKey secretKey{static_cast<ULONG>(secret.size()), secret.data()};
    for (int round = 0; round < 4; round++) {
      const Octets x = RandomBelow(random, nOctets);
      Bn expected = reference::NewBn();
      SecBigNum result;
      BN_mod_exp(expected.get(), reference::BnFromOctets(x).get(), d.get(), n.get(), ctx.get());
      ASSERT_TRUE(SecRsaPrivate(secretKey, Num(x), &result)) << primeBits << "-bit primes";
      // No minimum width is given here, so both sides are compared in shortest form and the
      // modulus size does not matter.
      EXPECT_EQ(OctetsOf(result), reference::BnToOctets(expected.get())) << primeBits << "-bit primes";
      BN_mod_exp(expected.get(), reference::BnFromOctets(x).get(), e.get(), n.get(), ctx.get());
      ASSERT_TRUE(SecRsaPublic(publicKey, Num(x), &result));
      EXPECT_EQ(OctetsOf(result), reference::BnToOctets(expected.get())) << primeBits << "-bit primes";
    }
  }
}

// The frame is 3 octets of header, 8 of key and 53 zeros. A number cannot hold the leading 0x00,
// so the comparison asks for 64 octets to get it back, while SecRsaUnpad works from the form
// without it.
TEST(RsaPad, FramesAnEightOctetKeyForA64OctetModulus) {
  const Octets key = {1, 2, 3, 4, 5, 6, 7, 8};
  SecBigNum padded;
  ASSERT_TRUE(SecRsaPad(key.data(), 8, 64, &padded));
  Octets expected = {0x00, 0xFF, 0x08};
  expected.insert(expected.end(), key.begin(), key.end());
  expected.resize(64, 0x00);
  EXPECT_EQ(OctetsOf(padded, 64), expected);
  SecOctetString unpadded;
  SecRsaUnpad(padded, &unpadded);
  EXPECT_EQ(Octets(unpadded.octets, unpadded.octets + unpadded.length), key);
}

// 61 octets just fit a k of 64 and 62 do not. The last two calls pass a length of 0, so only k can
// be the reason for the refusal: 65 is beyond the limit, and 2 has no room for the header.
TEST(RsaPad, RefusesMoreThanKMinusThreeOctetsAndFieldsBeyondAModulus) {
  const Octets s(62, 0xAB);
  SecBigNum padded;
  EXPECT_TRUE(SecRsaPad(s.data(), 61, 64, &padded));
  EXPECT_FALSE(SecRsaPad(s.data(), 62, 64, &padded));
  EXPECT_FALSE(SecRsaPad(s.data(), 0, 65, &padded));
  EXPECT_FALSE(SecRsaPad(s.data(), 0, 2, &padded));
}

struct UnpadCase {
  const char* name;
  Octets number;  // big-endian, shortest form
  Octets expected;
};

// GoogleTest finds this by argument type and prints the row's name instead of its raw bytes when a
// test fails.
void PrintTo(const UnpadCase& row, std::ostream* os) { *os << row.name; }

// The length octet is checked against the octets present and against 64.
const UnpadCase kUnpadCases[] = {
    {"LengthWithinTheOctets", {0xFF, 0x02, 0xAA, 0xBB, 0xCC}, {0xAA, 0xBB}},
    {"LengthToTheLastOctet", {0xFF, 0x03, 0xAA, 0xBB, 0xCC}, {0xAA, 0xBB, 0xCC}},
    {"LengthPastTheOctets", {0xFF, 0x04, 0xAA, 0xBB, 0xCC}, {}},
    {"OnlyTheLengthOctet", {0xFF, 0x00}, {}},
    {"SingleOctet", {0xFF}, {}},
    {"Zero", {}, {}},
    {"FirstOctetNotChecked", {0x17, 0x01, 0x42}, {0x42}},
};

class RsaUnpad : public ::testing::TestWithParam<UnpadCase> {};

// In the LengthPastTheOctets row 5 octets are present, 3 of them after the header, so a length of
// 4 gives an empty string and not a shortened one.
TEST_P(RsaUnpad, GivesTheFramedOctetsOrNothing) {
  SecOctetString result;
  SecRsaUnpad(Num(GetParam().number), &result);
  EXPECT_EQ(Octets(result.octets, result.octets + result.length), GetParam().expected);
}

// The names become part of the test names, so a row's name may hold only letters, digits and
// underscores and must not repeat within the table.
INSTANTIATE_TEST_SUITE_P(Numbers, RsaUnpad, ::testing::ValuesIn(kUnpadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RsaUnpad, GivesNothingForALengthAbove64) {
  Octets number(64 + 2 + 1, 0x11);
  number[0] = 0xFF;
  number[1] = 65;
  // 67 octets exceed a modulus, so the number is built by shifting.
  SecBigNum x;
  SecBigNumFromOctets(&x, number.data(), 64);
  // Shifting by 24 bits appends three zero octets. Of the 67 octets then present 65 follow the
  // header, so a length of 65 is not past the end and only the limit of 64 can refuse it.
  SecBigNumShift(&x, x, 24);
  SecOctetString result;
  SecRsaUnpad(x, &result);
  EXPECT_EQ(result.length, 0);
}

struct BadKeyCase {
  const char* name;
  Octets secretKey;
};

void PrintTo(const BadKeyCase& row, std::ostream* os) { *os << row.name; }

// The rows follow the order of the checks: no octets, a length beyond the key, a key ending after
// p, a length of 0, a prime of 1, and products that are too large.
const BadKeyCase kBadSecretKeys[] = {
    {"Empty", {}},
    {"FirstLengthPastTheEnd", {4, 1, 2}},
    {"SecondPrimeMissing", {1, 7}},
    {"SecondLengthPastTheEnd", {1, 7, 3, 1}},
    {"EmptyPrime", {0, 1, 11}},
    {"PrimeOne", {1, 1, 1, 11}},
    {"ProductBeyondAModulus", SecretKeyOctets(Octets(33, 0xFF), Octets(33, 0xFF))},
    // (2^256 + 3)(2^256 - 1): 257 and 256 bits, a product of 513.
    {"ProductOneBitBeyondAModulus", SecretKeyOctets([] {
       // 257 + 256 = 513 bits still passes the test on the sum of lengths, so this row reaches the
       // check on the product itself.
       Octets p(33, 0x00);
       p.front() = 0x01;
       p.back() = 0x03;
       return p;
     }(), Octets(32, 0xFF))},
};

class RsaSecretKey : public ::testing::TestWithParam<BadKeyCase> {};

TEST_P(RsaSecretKey, RefusesAnUnusableKeyWithoutReadingPastIt) {
  // The stated length is exactly the vector's size, so a read beyond the key would also leave the
  // vector.
  const Octets& key = GetParam().secretKey;
  const SecSecretKey secretKey{static_cast<ULONG>(key.size()), key.data()};
  SecBigNum result;
  EXPECT_FALSE(SecRsaPrivate(secretKey, Num({5}), &result));
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaSecretKey, ::testing::ValuesIn(kBadSecretKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// Primes are not tested for primality, so this key parses and the refusal comes from
// SecRsaPrivateRaw, where p - 1 = 131074 = 2 * 65537 leaves 65537 without an inverse.
TEST(RsaPrivate, FailsWhenTheExponentHasNoInverse) {
  // 65537 divides p - 1 for p = 131075 (not prime, but the inverse fails first).
  const Octets key = SecretKeyOctets({0x02, 0x00, 0x03}, {0x0B});
  const SecSecretKey secretKey{static_cast<ULONG>(key.size()), key.data()};
  SecBigNum result;
  EXPECT_FALSE(SecRsaPrivate(secretKey, Num({5}), &result));
}

// The first call is stopped by its length of 0, the second by the value 0, which would otherwise
// become the divisor.
TEST(RsaPublic, RefusesAnEmptyOrZeroModulus) {
  const Octets zero = {0, 0};
  SecBigNum result;
  EXPECT_FALSE(SecRsaPublic({0, zero.data()}, Num({5}), &result));
  EXPECT_FALSE(SecRsaPublic({2, zero.data()}, Num({5}), &result));
}

}  // namespace
