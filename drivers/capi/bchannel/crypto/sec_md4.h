// The MD4 message digest: 16 octets over any number of octets.
#pragma once

#include "ntdef.h"

inline constexpr ULONG SEC_MD4_DIGEST = 16;
inline constexpr ULONG SEC_MD4_BLOCK = 64;

struct SecMd4 {
  ULONG state[4];
  ULONG64 bitCount;
  UCHAR buffered;
  UCHAR buffer[SEC_MD4_BLOCK];
};

void SecMd4Start(SecMd4* md4);
void SecMd4Update(SecMd4* md4, const UCHAR* octets, ULONG length);
// Writes the digest and starts the context again.
void SecMd4Finish(SecMd4* md4, UCHAR digest[SEC_MD4_DIGEST]);
