/*
 * Reads certificates in place and checks their chain of issuer signatures. A certificate is a
 * level count followed by length-prefixed fields, and all field access goes through one bounded
 * walk, so a truncated certificate shows up as a failed lookup. A peer passes when every level's
 * signature holds and its last issuer key equals the one in our own certificate. Fields and keys
 * point into the certificate's octets, which must outlive them.
 */
#include "sec_certificate.h"

#include <cstring>

#include "sec_digest.h"
#include "sec_signature.h"

namespace {

bool Feed(const SecCertificateRef& certificate, ULONG index, SecDigest* digest) {
  SecCertificateField field;
  if (!SecCertificateGetField(certificate, index, &field)) return false;
  SecDigestUpdate(field.octets, field.length, digest);
  return true;
}

bool LastIssuerKey(const SecCertificateRef& certificate, SecPublicKey* key) {
  const ULONG levels = SecCertificateLevels(certificate);
  return levels != 0 && SecCertificateGetKey(certificate, SecIssuerKeyField(levels - 1), key);
}

}  // namespace

// This is only the count the certificate claims; whether the fields are really there shows when
// they are looked up.
ULONG SecCertificateLevels(const SecCertificateRef& certificate) {
  return certificate.length == 0 ? 0 : certificate.octets[0];
}

BOOLEAN SecCertificateGetField(const SecCertificateRef& certificate, ULONG index, SecCertificateField* field) {
  ULONG offset = 1;
  for (ULONG i = 0;; i++) {
    if (offset >= certificate.length) return FALSE;
    const ULONG length = certificate.octets[offset];
    // The test on offset above keeps this subtraction from wrapping. With 10 octets and a length
    // octet at offset 7, two octets remain, so a length of 3 is refused.
    if (length > certificate.length - offset - 1) return FALSE;
    if (i == index) {
      *field = {static_cast<UCHAR>(length), certificate.octets + offset + 1};
      return TRUE;
    }
    offset += 1 + length;
  }
}

BOOLEAN SecCertificateGetKey(const SecCertificateRef& certificate, ULONG index, SecPublicKey* key) {
  SecCertificateField field;
  // The upper bound matches what SecBigNumFromOctets takes, and an empty key is turned away here
  // as well.
  if (!SecCertificateGetField(certificate, index, &field) || field.length == 0 ||
      field.length > SEC_MAX_NUMBER_OCTETS) {
    return FALSE;
  }
  *key = {field.length, field.octets};
  return TRUE;
}

UCHAR SecAlgorithmDigestMode(const SecCertificateField& algorithm) {
  if (algorithm.length == 0) return SEC_DIGEST_SQRMN;
  const void* comma = std::memchr(algorithm.octets, ',', algorithm.length);
  if (comma == nullptr) return SEC_DIGEST_SQRMN;
  const auto* name = static_cast<const UCHAR*>(comma) + 1;
  const ULONG rest = algorithm.length - static_cast<ULONG>(name - algorithm.octets);
  // The mode follows the first comma: "RSA,MD4" selects MD4, while a missing comma or another name
  // falls back to SQRMN.
  return rest >= 3 && std::memcmp(name, "MD4", 3) == 0 ? SEC_DIGEST_MD4 : SEC_DIGEST_SQRMN;
}

bool SecOctetsEqual(const UCHAR* a, ULONG aLength, const UCHAR* b, ULONG bLength) {
  // Empty strings are unequal even to each other, so an absent value never passes as a match.
  return aLength != 0 && aLength == bLength && std::memcmp(a, b, aLength) == 0;
}

BOOLEAN SecCertificateLevelValid(const SecCertificateRef& certificate, ULONG level) {
  SecCertificateField algorithm;
  SecCertificateField signatureField;
  SecPublicKey issuerKey;
  if (!SecCertificateGetField(certificate, SecAlgorithmField(level), &algorithm) ||
      !SecCertificateGetField(certificate, SecSignatureField(level), &signatureField) ||
      signatureField.length > SEC_MAX_NUMBER_OCTETS ||
      !SecCertificateGetKey(certificate, SecIssuerKeyField(level), &issuerKey)) {
    return FALSE;
  }
  SecDigest digest;
  if (!SecDigestStart(&digest, &issuerKey, SecAlgorithmDigestMode(algorithm))) return FALSE;
  // Level 0 covers the holder; each later level the issuer it vouches for.
  const ULONG first = level == 0 ? SEC_FIELD_HOLDER : SecIssuerNameField(level - 1);
  // At level 1 the digest takes the name through key fields of issuer 0, then the name through
  // algorithm fields of issuer 1. The order of feeding is part of what was signed, so it must not
  // change.
  const ULONG last = level == 0 ? SEC_FIELD_HOLDER_KEY : SecIssuerKeyField(level - 1);
  for (ULONG index = first; index <= last; index++) {
    if (!Feed(certificate, index, &digest)) return FALSE;
  }
  for (ULONG index = SecIssuerNameField(level); index <= SecAlgorithmField(level); index++) {
    if (!Feed(certificate, index, &digest)) return FALSE;
  }
  SecDigestFinish(&digest);
  return SecFinishedDigestSignatureValid(issuerKey, digest, signatureField.octets, signatureField.length);
}

ULONG SecCheckCertificate(const SecCertificateRef& peer, const SecCertificateRef& own) {
  const ULONG levels = SecCertificateLevels(peer);
  // Without levels the loop below would check nothing, so such a peer is refused first.
  if (levels == 0) return 1;
  for (ULONG level = 0; level < levels; level++) {
    if (!SecCertificateLevelValid(peer, level)) return 1;
  }
  SecPublicKey peerRoot;
  SecPublicKey ownRoot;
  // The signatures only show that the chain agrees with itself; comparing its last key with our
  // own ties it to an issuer we share.
  if (!LastIssuerKey(peer, &peerRoot) || !LastIssuerKey(own, &ownRoot)) return 1;
  return SecOctetsEqual(peerRoot.modulus, peerRoot.length, ownRoot.modulus, ownRoot.length) ? 0 : 1;
}
