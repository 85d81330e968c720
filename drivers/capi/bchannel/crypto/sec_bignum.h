// Multi-precision integers of the security layer: numbers of up to 1024 bits
// (products of two 512-bit numbers) in fixed storage, least significant word
// first. Nothing here allocates.
#pragma once

#include "ntdef.h"

// Moduli hold at most 64 octets; every number taken from outside is bounded
// by it, so a product of two such numbers (and a carry) always fits.
inline constexpr ULONG SEC_MAX_NUMBER_OCTETS = 64;
inline constexpr ULONG SEC_BIGNUM_WORDS = 2 * SEC_MAX_NUMBER_OCTETS / 4 + 2;

struct SecBigNum {
  ULONG count;  // words in use; the top one is not 0, zero has none
  ULONG words[SEC_BIGNUM_WORDS];
};

// Results may be one of the operands. A result that would not fit stops the
// machine: callers bound what they take from outside before it gets here.
void SecBigNumSetWord(SecBigNum* result, ULONG value);
void SecBigNumAdd(SecBigNum* result, const SecBigNum& a, const SecBigNum& b);
// a >= b.
void SecBigNumSub(SecBigNum* result, const SecBigNum& a, const SecBigNum& b);
void SecBigNumMul(SecBigNum* result, const SecBigNum& a, const SecBigNum& b);
// divisor not 0; quotient or remainder may be null.
void SecBigNumDivide(SecBigNum* quotient, SecBigNum* remainder, const SecBigNum& dividend, const SecBigNum& divisor);
// -1, 0 or 1.
LONG SecBigNumCompare(const SecBigNum& a, const SecBigNum& b);
// Positive counts shift left.
void SecBigNumShift(SecBigNum* result, const SecBigNum& a, LONG bits);
void SecBigNumXor(SecBigNum* result, const SecBigNum& a, const SecBigNum& b);
ULONG SecBigNumBitLength(const SecBigNum& a);
inline bool SecBigNumIsZero(const SecBigNum& a) { return a.count == 0; }

// Big-endian octets; false when they hold more than SEC_MAX_NUMBER_OCTETS
// octets after leading zeros.
BOOLEAN SecBigNumFromOctets(SecBigNum* result, const UCHAR* octets, ULONG length);
// Writes the shortest big-endian form, left-padded with zeros to
// minimumLength; false (nothing written) when it needs more than capacity.
BOOLEAN SecBigNumToOctets(const SecBigNum& a, UCHAR* out, ULONG capacity, ULONG minimumLength, ULONG* written);

// Modular operations; n is not 0.
void SecBigNumModSub(SecBigNum* result, const SecBigNum& a, const SecBigNum& b, const SecBigNum& n);
void SecBigNumModMul(SecBigNum* result, const SecBigNum& a, const SecBigNum& b, const SecBigNum& n);
// b^-1 mod n; false for b = 0 (mod n) and when b and n share a factor.
BOOLEAN SecBigNumModInverse(SecBigNum* result, const SecBigNum& b, const SecBigNum& n);
// x^e mod n; n and x bounded by SEC_MAX_NUMBER_OCTETS.
void SecBigNumModPower(SecBigNum* result, const SecBigNum& x, const SecBigNum& e, const SecBigNum& n);
