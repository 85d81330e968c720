// The DES block cipher: 8-octet blocks and keys, bit 1 of the standard being
// the most significant bit of the first octet; key parity bits are ignored.
#pragma once

#include "ntdef.h"

inline constexpr ULONG SEC_DES_BLOCK = 8;

enum SecDesDirection : UCHAR { SEC_DES_ENCIPHER = 0, SEC_DES_DECIPHER = 1 };

// The 16 subkeys, each as its eight 6-bit groups, in enciphering order or
// reversed for deciphering. Every operation names its schedule, so two
// channels ciphering at once never share a "current" one.
struct SecDesKeySchedule {
  UCHAR subkeys[16][8];
};

void SecDesSchedule(const UCHAR key[SEC_DES_BLOCK], SecDesKeySchedule* schedule, SecDesDirection direction);
// in and out may be the same.
void SecDesBlock(const SecDesKeySchedule& schedule, const UCHAR in[SEC_DES_BLOCK], UCHAR out[SEC_DES_BLOCK]);
