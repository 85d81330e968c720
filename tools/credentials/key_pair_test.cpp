/*
 * Checks generated key pairs against OpenSSL's big numbers, so the arithmetic under test is not
 * its own judge. Tests seed the process-wide random source before making keys, which makes a run
 * repeatable, and switch back to the system source afterwards so that later tests do not inherit
 * the seed.
 */
#include "key_pair.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>

#include "credentials_error.h"
#include "ntctl/random_source.h"

namespace {

using credentials::KeyPair;
using credentials::Octets;

// Lets unique_ptr release a BIGNUM, which has to go back through BN_free rather than delete.
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn ToBn(const Octets& octets) { return Bn(BN_bin2bn(octets.data(), static_cast<int>(octets.size()), nullptr)); }

class KeyPairs : public ::testing::TestWithParam<unsigned> {
 protected:
  // Runs after a failed expectation too, so the seed does not outlast the test.
  void TearDown() override { ntctl::UseSystemRandomSource(); }
};

// OpenSSL judges the primes, the length and the exponent's inverse.
TEST_P(KeyPairs, TwoPrimesGiveAModulusOfExactlyTheAskedBitsAndAnInverseOf65537) {
  ntctl::SeedRandomSource(GetParam());
  const KeyPair key = credentials::MakeKeyPair(GetParam());
  const Bn p = ToBn(key.p);
  const Bn q = ToBn(key.q);
  EXPECT_EQ(BN_check_prime(p.get(), nullptr, nullptr), 1);
  EXPECT_EQ(BN_check_prime(q.get(), nullptr, nullptr), 1);
  EXPECT_NE(BN_cmp(p.get(), q.get()), 0);
  // Catches a product one bit short, which two primes without their second top bit could give.
  EXPECT_EQ(BN_num_bits(ToBn(key.Modulus()).get()), static_cast<int>(GetParam()));
  for (const BIGNUM* prime : {p.get(), q.get()}) {
    EXPECT_NE(BN_mod_word(prime, 65537), 1u) << "65537 divides p - 1";
  }
  EXPECT_EQ(credentials::ParseSecretKey(key.SecretKey()).p, key.p);
  EXPECT_EQ(credentials::ParseSecretKey(key.SecretKey()).q, key.q);
}

// 64 and 512 are the limits of MakeKeyPair. 129 makes primes of unequal length, 65 and 64 bits,
// and 504 makes primes of 252 bits, whose first octet is only half used.
INSTANTIATE_TEST_SUITE_P(Bits, KeyPairs, ::testing::Values(64u, 129u, 256u, 504u, 512u),
                         [](const auto& info) { return "Bits" + std::to_string(info.param); });

TEST(KeyPair, TheSameSeedGivesTheSameKeyAndAnotherSeedAnother) {
  ntctl::SeedRandomSource(5);
  const KeyPair first = credentials::MakeKeyPair(128);
  ntctl::SeedRandomSource(5);
  EXPECT_EQ(credentials::MakeKeyPair(128).SecretKey(), first.SecretKey());
  ntctl::SeedRandomSource(6);
  EXPECT_NE(credentials::MakeKeyPair(128).SecretKey(), first.SecretKey());
  ntctl::UseSystemRandomSource();
}

TEST(KeyPair, RefusesSizesOutsideWhatTheLayerTakes) {
  EXPECT_THROW(credentials::MakeKeyPair(63), credentials::CredentialsError);
  EXPECT_THROW(credentials::MakeKeyPair(513), credentials::CredentialsError);
  // The first octet announces a p of 3 octets, but only 2 follow.
  EXPECT_THROW(credentials::ParseSecretKey({3, 1, 2}), credentials::CredentialsError);
}

}  // namespace
