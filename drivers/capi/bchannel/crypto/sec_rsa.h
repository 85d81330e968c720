// RSA with the fixed public exponent 65537, the private operation by the
// Chinese remainder theorem, and the padding that frames a short octet
// string in a number.
#pragma once

#include "sec_bignum.h"

// An octet string of at most 64 octets, as the protocol's fields hold them.
struct SecOctetString {
  UCHAR length;
  UCHAR octets[SEC_MAX_NUMBER_OCTETS];
};

// The modulus, big-endian.
struct SecPublicKey {
  UCHAR length;
  const UCHAR* modulus;
};

// A station's secret key: {u8 length of p, p, u8 length of q, q}, big-endian
// primes with n = p x q.
struct SecSecretKey {
  ULONG length;
  const UCHAR* octets;
};

// x^65537 mod n by sixteen squarings and one multiplication; n is not 0.
void SecRsaPublicRaw(SecBigNum* result, const SecBigNum& x, const SecBigNum& n);
// x^d mod p*q, every CRT value recomputed; false when 65537 or q has no
// inverse (p and q then are not the primes of a key).
BOOLEAN SecRsaPrivateRaw(SecBigNum* result, const SecBigNum& x, const SecBigNum& p, const SecBigNum& q);

// 0x00, 0xFF, length of s, s, then zeros up to k octets, as a number; false
// when s holds more than k - 3 octets or k exceeds SEC_MAX_NUMBER_OCTETS.
BOOLEAN SecRsaPad(const UCHAR* s, ULONG length, ULONG k, SecBigNum* result);
// The octets framed by SecRsaPad: the first octet of x is skipped, the next
// gives the length. Empty when that length exceeds 64 or the octets present.
void SecRsaUnpad(const SecBigNum& x, SecOctetString* result);

// The operations with keys as octets. False when a key is unusable: a
// modulus that is empty, zero or longer than 64 octets; primes that are
// empty, below 2 or too long for the work areas.
BOOLEAN SecRsaPublic(const SecPublicKey& key, const SecBigNum& x, SecBigNum* result);
BOOLEAN SecRsaPrivate(const SecSecretKey& key, const SecBigNum& x, SecBigNum* result);

// The primes of a secret key and their product; false as for SecRsaPrivate.
BOOLEAN SecSecretKeyPrimes(const SecSecretKey& key, SecBigNum* p, SecBigNum* q);
BOOLEAN SecSecretKeyModulus(const SecSecretKey& key, SecBigNum* n);

// The shortest big-endian octets of x; false when they exceed 64 octets.
BOOLEAN SecNumberToOctetString(const SecBigNum& x, SecOctetString* result);
