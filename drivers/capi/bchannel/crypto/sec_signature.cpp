/*
 * Signs finished digests and checks such signatures: both sides cut the digest to the same part
 * with SecSignedDigestPart, then one pads it and applies the secret key while the other applies
 * the public key, unpads and compares.
 */
#include "sec_signature.h"

#include "sec_certificate.h"

BOOLEAN SecSignedDigestPart(const SecPublicKey& signer, const SecDigest& digest, const UCHAR** octets, ULONG* length) {
  // A modulus below 3 octets gets no room at all; the unsigned subtraction would wrap.
  const ULONG room = signer.length >= 3 ? signer.length - 3u : 0u;
  ULONG skip = 0;
  // Stops at the latest when skip reaches digestLength, so the difference cannot wrap.
  while (digest.digestLength - skip > room) {
    if (digest.digest[skip] != 0) return FALSE;
    skip++;
  }
  *octets = digest.digest + skip;
  *length = digest.digestLength - skip;
  return TRUE;
}

BOOLEAN SecSignFinishedDigest(const SecSecretKey& secretKey, const SecPublicKey& signer, const SecDigest& digest,
                              SecOctetString* signature) {
  const UCHAR* octets;
  ULONG length;
  SecBigNum padded;
  SecBigNum signed_;
  // The order matters, as each call fills what the next one reads, and && stops at the first
  // failure.
  return SecSignedDigestPart(signer, digest, &octets, &length) && SecRsaPad(octets, length, signer.length, &padded) &&
         SecRsaPrivate(secretKey, padded, &signed_) && SecNumberToOctetString(signed_, signature);
}

BOOLEAN SecFinishedDigestSignatureValid(const SecPublicKey& signer, const SecDigest& digest, const UCHAR* signature,
                                        ULONG signatureLength) {
  const UCHAR* octets;
  ULONG length;
  SecBigNum number;
  SecBigNum recovered;
  SecOctetString framed;
  if (!SecSignedDigestPart(signer, digest, &octets, &length) ||
      !SecBigNumFromOctets(&number, signature, signatureLength) || !SecRsaPublic(signer, number, &recovered)) {
    return FALSE;
  }
  SecRsaUnpad(recovered, &framed);
  return SecOctetsEqual(framed.octets, framed.length, octets, length);
}
