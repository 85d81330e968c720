/*
 * Exercises the random source through ExGenRandom, switching between seeded and system modes. Most
 * checks compare 37-octet draws, which take four whole 8-byte words and part of a fifth. The
 * fixture restores the system source after each test, because the mode is shared by the whole
 * process.
 */
#include <gtest/gtest.h>

#include <array>

#include "nt/ex.h"
#include "ntctl/random_source.h"

namespace {

using Octets = std::array<UCHAR, 37>;

Octets Draw() {
  Octets octets{};
  ExGenRandom(octets.data(), static_cast<ULONG>(octets.size()));
  return octets;
}

class RandomSource : public ::testing::Test {
 protected:
  void TearDown() override { ntctl::UseSystemRandomSource(); }
};

TEST_F(RandomSource, SeededSourceRepeatsItsSequenceForTheSameSeed) {
  ntctl::SeedRandomSource(7);
  const Octets first = Draw();
  const Octets second = Draw();
  ntctl::SeedRandomSource(7);
  EXPECT_EQ(Draw(), first);
  // The second draw must match too, which shows that the state advances between calls.
  EXPECT_EQ(Draw(), second);
  EXPECT_NE(first, second);
}

TEST_F(RandomSource, DifferentSeedsGiveDifferentOctets) {
  ntctl::SeedRandomSource(1);
  const Octets one = Draw();
  ntctl::SeedRandomSource(2);
  EXPECT_NE(Draw(), one);
}

TEST_F(RandomSource, SystemSourceDoesNotRepeatTheSeededSequence) {
  ntctl::SeedRandomSource(7);
  const Octets seeded = Draw();
  ntctl::UseSystemRandomSource();
  const Octets first = Draw();
  EXPECT_NE(first, seeded);
  EXPECT_NE(Draw(), first);
}

TEST_F(RandomSource, FillsExactlyTheRequestedLength) {
  ntctl::SeedRandomSource(3);
  std::array<UCHAR, 16> buffer{};
  buffer.fill(0xA5);
  ExGenRandom(buffer.data(), 5);
  // The canary octets after the first five must survive, although a whole word was generated.
  for (size_t i = 5; i < buffer.size(); i++) EXPECT_EQ(buffer[i], 0xA5) << "octet " << i;
}

}  // namespace
