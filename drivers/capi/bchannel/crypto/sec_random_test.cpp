#include "sec_random.h"

#include <gtest/gtest.h>

#include <bitset>

#include "nt/ex.h"
#include "ntctl/random_source.h"
#include "openssl_reference.h"

namespace {

using reference::Octets;

class RandomGenerator : public ::testing::Test {
 protected:
  void TearDown() override { ntctl::UseSystemRandomSource(); }
};

// The generator is DES in output feedback over its state, keyed and started
// from the kernel's source: the first 8 octets drawn are the key, the next 8
// the state.
TEST_F(RandomGenerator, IsDesOutputFeedbackFromTheKernelSource) {
  ntctl::SeedRandomSource(42);
  Octets key(8);
  Octets state(8);
  ExGenRandom(key.data(), 8);
  ExGenRandom(state.data(), 8);
  ntctl::SeedRandomSource(42);
  SecRandomInit();

  Octets expected;
  for (int step = 0; step < 3; step++) {
    state = reference::Cipher("DES-ECB", key, {}, state, true);
    expected.insert(expected.end(), state.begin(), state.end());
  }
  // 5 octets take one step and drop its last 3; 11 take the next two.
  Octets first(5);
  Octets second(11);
  SecRandomBytes(5, first.data());
  SecRandomBytes(11, second.data());
  EXPECT_EQ(first, Octets(expected.begin(), expected.begin() + 5));
  EXPECT_EQ(second, Octets(expected.begin() + 8, expected.begin() + 19));
}

TEST_F(RandomGenerator, ReseedingFromAnotherSourceGivesAnotherSequence) {
  ntctl::SeedRandomSource(1);
  SecRandomInit();
  Octets one(16);
  SecRandomBytes(16, one.data());
  ntctl::SeedRandomSource(2);
  SecRandomInit();
  Octets two(16);
  SecRandomBytes(16, two.data());
  EXPECT_NE(one, two);
}

TEST(OddParity, EveryOctetEndsWithAnOddNumberOfOnes) {
  Octets octets = {0x00, 0x01, 0x03, 0xFE, 0xFF, 0x80, 0x7F, 0x55};
  SecSetOddParity(octets.data());
  EXPECT_EQ(octets, (Octets{0x01, 0x01, 0x02, 0xFE, 0xFE, 0x80, 0x7F, 0x54}));
  for (auto octet : octets) EXPECT_EQ(std::bitset<8>(octet).count() % 2, 1u);
}

}  // namespace
