// The running digest of the security layer: MD4 or SQRMN over the octets
// fed in since the context started.
#pragma once

#include "sec_md4.h"
#include "sec_sqrmn.h"

enum SecDigestMode : UCHAR { SEC_DIGEST_MD4 = 0, SEC_DIGEST_SQRMN = 1 };

inline constexpr ULONG SEC_MAX_DIGEST = 64;

struct SecPublicKey;

struct SecDigest {
  UCHAR mode;
  UCHAR digestLength;
  UCHAR digest[SEC_MAX_DIGEST];
  UCHAR buffered;  // SQRMN octets waiting for a whole block
  UCHAR buffer[SEC_MAX_DIGEST];
  SecMd4 md4;
  SecSqrmn sqrmn;
};

// SQRMN takes the signer's modulus; false when it cannot serve as one
// (SecSqrmnStart), or for a mode other than MD4 and SQRMN.
BOOLEAN SecDigestStart(SecDigest* digest, const SecPublicKey* modulus, UCHAR mode);
void SecDigestUpdate(const UCHAR* octets, USHORT length, SecDigest* digest);
// Stores the digest's length and octets in the context and starts it again
// (same mode; SQRMN keeps its modulus).
void SecDigestFinish(SecDigest* digest);
