// The square-mod-n digest: blocks of b message octets, expanded to 2b
// octets, are folded into H := (H xor X)^2 mod m, where m is the signer's
// modulus without its low octets.
#pragma once

#include "sec_bignum.h"

struct SecSqrmn {
  UCHAR blockSize;  // b
  SecBigNum value;  // H
  SecBigNum reducedModulus;  // m
};

// False when the modulus is longer than SEC_MAX_NUMBER_OCTETS or too short
// to give a block of one octet (under 32 bits).
BOOLEAN SecSqrmnStart(SecSqrmn* sqrmn, const UCHAR* modulus, ULONG modulusLength);
// Folds one block of at most b octets into H.
void SecSqrmnAbsorb(SecSqrmn* sqrmn, const UCHAR* octets, ULONG length);
// H as 2b big-endian octets; H starts again from 0.
void SecSqrmnFinish(SecSqrmn* sqrmn, UCHAR* digest);
