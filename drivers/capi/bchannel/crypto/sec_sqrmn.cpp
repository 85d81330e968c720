/*
 * Computes a digest by repeated squaring: Start derives block size and modulus from the signer's
 * key, Absorb folds in one block at a time, and Finish writes H out and clears it for the next
 * message.
 */
#include "sec_sqrmn.h"

#include <cstring>

#include "ntctl/fatal.h"

BOOLEAN SecSqrmnStart(SecSqrmn* sqrmn, const UCHAR* modulus, ULONG modulusLength) {
  SecBigNum n;
  if (!SecBigNumFromOctets(&n, modulus, modulusLength)) return FALSE;
  // k: the modulus's octets with room for a leading zero bit.
  const ULONG k = (SecBigNumBitLength(n) + 8) / 8;
  // Guards k - 3 against wrapping and ensures a block of at least one octet.
  if (k < 5) return FALSE;
  const ULONG b = (k - 3) / 2;
  *sqrmn = {};
  sqrmn->blockSize = static_cast<UCHAR>(b);
  // A negative count shifts right. For 512 bits k = 65, b = 31 and 24 bits go, leaving 488, so H
  // fits 2b = 62 octets.
  SecBigNumShift(&sqrmn->reducedModulus, n, static_cast<LONG>(8 * (k - 2 * b)) * -1);
  return TRUE;
}

void SecSqrmnAbsorb(SecSqrmn* sqrmn, const UCHAR* octets, ULONG length) {
  NT_ASSERT_MSG(length <= sqrmn->blockSize, "SecSqrmnAbsorb: a block of %u octets exceeds %u", length,
                sqrmn->blockSize);
  UCHAR expanded[SEC_MAX_NUMBER_OCTETS];
  const ULONG expandedLength = 2 * sqrmn->blockSize;
  // Places a short block does not reach keep 0xFF as filler.
  std::memset(expanded, 0xFF, expandedLength);
  for (ULONG i = 0; i < length; i++) {
    expanded[2 * i] = static_cast<UCHAR>(0xF0 | octets[i] >> 4);
    expanded[2 * i + 1] = static_cast<UCHAR>(0xF0 | (octets[i] & 0x0F));
  }
  SecBigNum x;
  SecBigNumFromOctets(&x, expanded, expandedLength);
  SecBigNumXor(&x, sqrmn->value, x);
  SecBigNumModMul(&sqrmn->value, x, x, sqrmn->reducedModulus);
}

void SecSqrmnFinish(SecSqrmn* sqrmn, UCHAR* digest) {
  ULONG written;
  SecBigNumToOctets(sqrmn->value, digest, 2 * sqrmn->blockSize, 2 * sqrmn->blockSize, &written);
  SecBigNumSetWord(&sqrmn->value, 0);
}
