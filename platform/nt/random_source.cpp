// The kernel's random source: the host's getrandom, or a seeded sequence
// while a test asks for one.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "nt/ex.h"
#include "ntctl/fatal.h"
#include "ntctl/random_source.h"

namespace {

// Guards both the choice of source and the seeded state.
std::mutex sourceLock;
// Empty selects the host's source; a value is the state that the next seeded word advances from.
std::optional<std::uint64_t> seededState;

// splitmix64: a fixed, well-mixed sequence from any seed.
std::uint64_t NextSeeded(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

void FillSeeded(std::uint64_t& state, UCHAR* out, ULONG length) {
  while (length > 0) {
    // A fresh word is drawn on each pass and its unused bytes are dropped, so a 5-byte request
    // uses up a whole 8-byte word. Two short requests therefore give other bytes than one long
    // request.
    const std::uint64_t word = NextSeeded(state);
    const ULONG take = length < sizeof word ? length : static_cast<ULONG>(sizeof word);
    std::memcpy(out, &word, take);
    out += take;
    length -= take;
  }
}

void FillFromSystem(UCHAR* out, ULONG length) {
  while (length > 0) {
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes
    // on with what is left.
    const ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      ntctl::Fatal("ExGenRandom: the host's random source failed (errno %d)", errno);
    }
    out += got;
    length -= static_cast<ULONG>(got);
  }
}

}  // namespace

void ExGenRandom(PVOID Buffer, ULONG Length) {
  auto* out = static_cast<UCHAR*>(Buffer);
  // Held for the whole fill, so concurrent callers cannot draw the same seeded word.
  std::lock_guard guard(sourceLock);
  if (seededState) {
    FillSeeded(*seededState, out, Length);
  } else {
    FillFromSystem(out, Length);
  }
}

namespace ntctl {

void SeedRandomSource(std::uint64_t seed) {
  std::lock_guard guard(sourceLock);
  seededState = seed;
}

void UseSystemRandomSource() {
  std::lock_guard guard(sourceLock);
  seededState.reset();
}

}  // namespace ntctl
