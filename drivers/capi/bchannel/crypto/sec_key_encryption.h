// The key-encryption key: a station's secret key is stored enciphered with
// it in DES ECB, in whole 8-octet blocks. The driver deciphers the stored
// key with the same key that the credentials tool enciphered it with.
#pragma once

#include "sec_des.h"

// The default key-encryption key: the hexadecimal digits of pi's fraction
// that follow those of the initial vector. Parity bits are ignored.
inline constexpr UCHAR SEC_KEY_ENCRYPTION_KEY[SEC_DES_BLOCK] = {0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44};

// The largest stored secret key: two primes of 32 octets and their length
// octets in 9 blocks.
inline constexpr ULONG SEC_MAX_ENCIPHERED_SECRET_KEY = 72;

// Octets of the enciphered form of a secret key of this length (whole blocks).
inline constexpr ULONG SecEncipheredSecretKeyLength(ULONG length) {
  return (length + SEC_DES_BLOCK - 1) / SEC_DES_BLOCK * SEC_DES_BLOCK;
}

// out holds SecEncipheredSecretKeyLength(length) octets; a last short block
// is filled with zeros before it is enciphered.
void SecEncipherSecretKey(const UCHAR keyEncryptionKey[SEC_DES_BLOCK], const UCHAR* secretKey, ULONG length,
                          UCHAR* out);
// Deciphers the blocks that cover length octets of in into out (which holds
// as many whole blocks).
void SecDecipherSecretKey(const UCHAR keyEncryptionKey[SEC_DES_BLOCK], const UCHAR* in, ULONG length, UCHAR* out);
