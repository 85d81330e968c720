#include "sec_random.h"

#include <cstring>

#include "nt/ex.h"
#include "nt/ke.h"
#include "sec_des.h"

namespace {

// The generator is shared by both channels, which may ask at once; its
// schedule is its own, not one that other DES work can overwrite.
struct RandomGenerator {
  KSPIN_LOCK lock;
  bool seeded;
  SecDesKeySchedule schedule;
  UCHAR state[SEC_DES_BLOCK];
};

RandomGenerator generator;

void SeedLocked() {
  UCHAR key[SEC_DES_BLOCK];
  ExGenRandom(key, sizeof key);
  ExGenRandom(generator.state, sizeof generator.state);
  SecDesSchedule(key, &generator.schedule, SEC_DES_ENCIPHER);
  generator.seeded = true;
}

}  // namespace

void SecRandomInit() {
  KIRQL oldIrql;
  KeAcquireSpinLock(&generator.lock, &oldIrql);
  SeedLocked();
  KeReleaseSpinLock(&generator.lock, oldIrql);
}

void SecRandomBytes(UCHAR count, UCHAR* octets) {
  KIRQL oldIrql;
  KeAcquireSpinLock(&generator.lock, &oldIrql);
  if (!generator.seeded) SeedLocked();
  for (ULONG done = 0; done < count; done += SEC_DES_BLOCK) {
    SecDesBlock(generator.schedule, generator.state, generator.state);
    const ULONG take = count - done < SEC_DES_BLOCK ? count - done : SEC_DES_BLOCK;
    std::memcpy(octets + done, generator.state, take);
  }
  KeReleaseSpinLock(&generator.lock, oldIrql);
}

void SecSetOddParity(UCHAR octets[8]) {
  for (int i = 0; i < 8; i++) {
    if (__builtin_popcount(octets[i]) % 2 == 0) octets[i] ^= 1;
  }
}
