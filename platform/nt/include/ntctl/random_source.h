// Control of the kernel's random source (ExGenRandom), for tests: a seeded
// source gives the same octets on every run.
#pragma once

#include <cstdint>

namespace ntctl {

// From now on ExGenRandom hands out a fixed sequence that depends only on
// the seed; seeding again restarts it.
void SeedRandomSource(std::uint64_t seed);
// Back to the operating system's random octets.
void UseSystemRandomSource();

}  // namespace ntctl
