/*
 * Finds RSA primes by trial: random octets are shaped to the wanted bit length, sieved by small
 * divisors, then put through Miller-Rabin until one passes. MakeKeyPair draws two such primes; the
 * remaining functions turn a pair into its modulus, or into the length-prefixed secret key and
 * back. Primes are kept as big-endian octets and become SecBigNum only for arithmetic.
 */
#include "key_pair.h"

#include <string>

#include "credentials_error.h"
#include "nt/ex.h"
#include "sec_bignum.h"
#include "sec_rsa.h"

namespace credentials {
namespace {

constexpr ULONG kPublicExponent = 65537;
constexpr int kMillerRabinRounds = 16;

SecBigNum Word(ULONG value) {
  SecBigNum n;
  SecBigNumSetWord(&n, value);
  return n;
}

ULONG RemainderBySmall(const SecBigNum& n, ULONG divisor) {
  ULONG64 remainder = 0;
  // Long division from the most significant word down. The remainder stays below the divisor, here
  // at most 65537, so shifted left by 32 it still fits in 64 bits.
  for (ULONG i = n.count; i-- > 0;) remainder = (remainder << 32 | n.words[i]) % divisor;
  return static_cast<ULONG>(remainder);
}

bool HasSmallFactor(const SecBigNum& n) {
  for (ULONG divisor = 3; divisor < 2000; divisor += 2) {
    // A number equal to the divisor is prime, as a smaller odd factor would have returned earlier:
    // 7 gives false, 9 stops at 3 with true.
    if (RemainderBySmall(n, divisor) == 0) return SecBigNumCompare(n, Word(divisor)) != 0;
  }
  return false;
}

// Miller-Rabin with random bases; n is odd and above 2000.
bool ProbablyPrime(const SecBigNum& n) {
  const SecBigNum one = Word(1);
  SecBigNum nMinusOne;
  SecBigNumSub(&nMinusOne, n, one);
  LONG shifts = 0;
  SecBigNum d = nMinusOne;
  // Splits n - 1 into d * 2^shifts with d odd: n = 2017 gives d = 63 and shifts = 5.
  while ((d.words[0] & 1) == 0) {
    SecBigNumShift(&d, d, -1);
    shifts++;
  }
  for (int round = 0; round < kMillerRabinRounds; round++) {
    UCHAR octets[SEC_MAX_NUMBER_OCTETS];
    const ULONG length = (SecBigNumBitLength(n) + 7) / 8;
    ExGenRandom(octets, length);
    SecBigNum base;
    SecBigNumFromOctets(&base, octets, length);
    // The remainder lies in 0 to n - 2. Lifting 0 and 1 to 2 leaves out the bases that say nothing
    // about n.
    SecBigNumDivide(nullptr, &base, base, nMinusOne);
    if (SecBigNumCompare(base, Word(2)) < 0) base = Word(2);
    SecBigNum x;
    SecBigNumModPower(&x, base, d, n);
    if (SecBigNumCompare(x, one) == 0 || SecBigNumCompare(x, nMinusOne) == 0) continue;
    bool witness = true;
    for (LONG i = 1; i < shifts && witness; i++) {
      SecBigNumModMul(&x, x, x, n);
      if (SecBigNumCompare(x, nMinusOne) == 0) witness = false;
    }
    if (witness) return false;
  }
  return true;
}

// A prime of exactly `bits` bits with its two top bits set, so that two of
// them multiply to the full length; p - 1 must not share 65537.
Octets MakePrime(unsigned bits) {
  const ULONG length = (bits + 7) / 8;
  const unsigned topBits = bits - 8 * (length - 1);
  for (;;) {
    UCHAR octets[SEC_MAX_NUMBER_OCTETS];
    ExGenRandom(octets, length);
    octets[0] &= static_cast<UCHAR>((1u << topBits) - 1);
    // 64 bits give topBits 8, so octet 0 gets 0xC0. 65 bits take 9 octets with topBits 1: octet 0
    // becomes 1 and the second top bit falls into octet 1.
    octets[0] |= static_cast<UCHAR>(topBits >= 2 ? 3u << (topBits - 2) : 1u);
    if (topBits < 2) octets[1] |= 0x80;
    octets[length - 1] |= 1;
    SecBigNum candidate;
    SecBigNumFromOctets(&candidate, octets, length);
    // A remainder of 1 means 65537 divides candidate - 1, which would leave the exponent without
    // an inverse.
    if (HasSmallFactor(candidate) || RemainderBySmall(candidate, kPublicExponent) == 1) continue;
    if (ProbablyPrime(candidate)) return Octets(octets, octets + length);
  }
}

SecBigNum Number(const Octets& octets) {
  SecBigNum n;
  if (!SecBigNumFromOctets(&n, octets.data(), static_cast<ULONG>(octets.size()))) {
    throw CredentialsError("a number longer than 64 octets");
  }
  return n;
}

}  // namespace

Octets KeyPair::Modulus() const {
  SecBigNum n;
  SecBigNumMul(&n, Number(p), Number(q));
  Octets out(SEC_BIGNUM_WORDS * 4);
  ULONG written = 0;
  SecBigNumToOctets(n, out.data(), static_cast<ULONG>(out.size()), 0, &written);
  out.resize(written);
  return out;
}

Octets KeyPair::SecretKey() const {
  Octets key{static_cast<std::uint8_t>(p.size())};
  key.insert(key.end(), p.begin(), p.end());
  key.push_back(static_cast<std::uint8_t>(q.size()));
  key.insert(key.end(), q.begin(), q.end());
  return key;
}

KeyPair MakeKeyPair(unsigned bits) {
  if (bits < kMinimumModulusBits || bits > kMaximumModulusBits) {
    throw CredentialsError("a modulus of " + std::to_string(bits) + " bits; allowed are " +
                           std::to_string(kMinimumModulusBits) + " to " + std::to_string(kMaximumModulusBits));
  }
  KeyPair pair;
  do {
    // An odd size gives p the extra bit: 129 splits into 65 and 64.
    pair.p = MakePrime((bits + 1) / 2);
    pair.q = MakePrime(bits / 2);
  } while (pair.p == pair.q);
  return pair;
}

KeyPair ParseSecretKey(const Octets& secretKey) {
  const SecSecretKey key{static_cast<ULONG>(secretKey.size()), secretKey.data()};
  SecBigNum p;
  SecBigNum q;
  // Must come before the copies below, which use the length octets as offsets into the key.
  if (!SecSecretKeyPrimes(key, &p, &q)) throw CredentialsError("not a secret key {length, p, length, q}");
  const auto pEnd = secretKey.begin() + 1 + secretKey[0];
  KeyPair pair;
  pair.p.assign(secretKey.begin() + 1, pEnd);
  pair.q.assign(pEnd + 1, pEnd + 1 + *pEnd);
  return pair;
}

}  // namespace credentials
