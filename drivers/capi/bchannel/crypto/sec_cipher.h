// DES over the data stream in the four modes of the settings: 0 ECB, 1 CBC
// (8-octet blocks), 2 CFB and 3 OFB with 8-bit feedback (one DES operation
// per octet).
#pragma once

#include "sec_des.h"

enum SecCipherMode : UCHAR { SEC_MODE_ECB = 0, SEC_MODE_CBC = 1, SEC_MODE_CFB8 = 2, SEC_MODE_OFB8 = 3 };

// Every station starts each chaining mode in both directions with this
// vector; stations with different vectors cannot read each other. Its octets
// are the first hexadecimal digits of pi's fraction, a value with nothing
// up its sleeve.
inline constexpr UCHAR SEC_INITIAL_VECTOR[SEC_DES_BLOCK] = {0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3};

struct SecCipher;
using SecCipherBlockRoutine = void (*)(SecCipher* cipher, const UCHAR* in, UCHAR* out);

struct SecCipher {
  SecCipherBlockRoutine block;  // null for a mode outside 0 to 3
  UCHAR key[SEC_DES_BLOCK];
  SecDesKeySchedule schedule;
  UCHAR vector[SEC_DES_BLOCK];
  UCHAR blockSize;
};

// Both set the vector to SEC_INITIAL_VECTOR; false for a mode outside 0 to 3.
BOOLEAN SecCipherStartEncipher(UCHAR mode, const UCHAR key[SEC_DES_BLOCK], SecCipher* cipher);
BOOLEAN SecCipherStartDecipher(UCHAR mode, const UCHAR key[SEC_DES_BLOCK], SecCipher* cipher);

// Octets after the data in the last cipher block.
UCHAR SecPadCount(USHORT length, const SecCipher& cipher);

// out holds length + SecPadCount octets; in and out are distinct. The pad
// octets of a last short block are zeros. False for a context without mode.
BOOLEAN SecEncipher(const UCHAR* in, USHORT length, UCHAR* out, SecCipher* cipher);
// in holds plainLength + SecPadCount octets, out plainLength.
BOOLEAN SecDecipher(const UCHAR* in, USHORT plainLength, UCHAR* out, SecCipher* cipher);
