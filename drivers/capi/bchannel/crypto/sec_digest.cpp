/*
 * Keeps a running digest in one context, MD4 or SQRMN as the mode stored at the start says. MD4
 * octets go straight to that digest's own buffer, while SQRMN octets are gathered here into blocks
 * before they are absorbed. Finishing leaves the result in the context itself, where the caller
 * reads it.
 */
#include "sec_digest.h"

#include <cstring>

#include "sec_rsa.h"

BOOLEAN SecDigestStart(SecDigest* digest, const SecPublicKey* modulus, UCHAR mode) {
  *digest = {};
  digest->mode = mode;
  if (mode == SEC_DIGEST_MD4) {
    SecMd4Start(&digest->md4);
    return TRUE;
  }
  // SQRMN without a modulus ends in FALSE with a zero block size, which makes later updates do
  // nothing.
  if (mode == SEC_DIGEST_SQRMN && modulus != nullptr) {
    return SecSqrmnStart(&digest->sqrmn, modulus->modulus, modulus->length);
  }
  return FALSE;
}

void SecDigestUpdate(const UCHAR* octets, USHORT length, SecDigest* digest) {
  if (digest->mode == SEC_DIGEST_MD4) {
    SecMd4Update(&digest->md4, octets, length);
    return;
  }
  const ULONG blockSize = digest->sqrmn.blockSize;
  if (blockSize == 0) return;  // a context whose start failed takes nothing
  while (length > 0) {
    // With 31-octet blocks and 30 octets waiting, 40 new ones are taken as 1, 31 and 8.
    const ULONG take = length < blockSize - digest->buffered ? length : blockSize - digest->buffered;
    std::memcpy(digest->buffer + digest->buffered, octets, take);
    digest->buffered = static_cast<UCHAR>(digest->buffered + take);
    octets += take;
    length = static_cast<USHORT>(length - take);
    if (digest->buffered == blockSize) {
      SecSqrmnAbsorb(&digest->sqrmn, digest->buffer, blockSize);
      digest->buffered = 0;
    }
  }
}

void SecDigestFinish(SecDigest* digest) {
  if (digest->mode == SEC_DIGEST_MD4) {
    SecMd4Finish(&digest->md4, digest->digest);
    digest->digestLength = SEC_MD4_DIGEST;
    return;
  }
  // A short last block is absorbed only now; a message of whole blocks
  // gets none.
  if (digest->buffered != 0) SecSqrmnAbsorb(&digest->sqrmn, digest->buffer, digest->buffered);
  digest->buffered = 0;
  SecSqrmnFinish(&digest->sqrmn, digest->digest);
  // A 31-octet block gives a 62-octet digest.
  digest->digestLength = static_cast<UCHAR>(2 * digest->sqrmn.blockSize);
}
