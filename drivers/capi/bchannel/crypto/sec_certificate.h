// Station certificates: octet 0 is the number of issuer levels k, then
// fields of {u8 length, octets}: holder field 0, holder name, holder group,
// holder key, and per level i the issuer name (5i+4), issuer group (5i+5),
// issuer key (5i+6), algorithm text (5i+7) and signature (5i+8).
#pragma once

#include "sec_rsa.h"

// The largest certificate a station takes from its peer.
inline constexpr ULONG SEC_MAX_CERTIFICATE = 400;

enum SecCertificateFieldIndex : ULONG {
  SEC_FIELD_HOLDER = 0,
  SEC_FIELD_HOLDER_NAME = 1,
  SEC_FIELD_HOLDER_GROUP = 2,
  SEC_FIELD_HOLDER_KEY = 3,
};

// Fields of issuer level i.
inline constexpr ULONG SecIssuerNameField(ULONG level) { return 5 * level + 4; }
inline constexpr ULONG SecIssuerGroupField(ULONG level) { return 5 * level + 5; }
inline constexpr ULONG SecIssuerKeyField(ULONG level) { return 5 * level + 6; }
inline constexpr ULONG SecAlgorithmField(ULONG level) { return 5 * level + 7; }
inline constexpr ULONG SecSignatureField(ULONG level) { return 5 * level + 8; }

struct SecCertificateRef {
  USHORT length;
  const UCHAR* octets;
};

struct SecCertificateField {
  UCHAR length;
  const UCHAR* octets;
};

// Issuer levels (octet 0); 0 for an empty certificate.
ULONG SecCertificateLevels(const SecCertificateRef& certificate);
// False when the field, or any field in front of it, runs past the end.
BOOLEAN SecCertificateGetField(const SecCertificateRef& certificate, ULONG index, SecCertificateField* field);
// A key field (3 or 5i+6) as a public key; false when it is missing, empty
// or longer than a modulus may be.
BOOLEAN SecCertificateGetKey(const SecCertificateRef& certificate, ULONG index, SecPublicKey* key);
// The digest that signs a level: MD4 when the algorithm text holds "MD4"
// right after its first comma, else SQRMN.
UCHAR SecAlgorithmDigestMode(const SecCertificateField& algorithm);

// Equal octet strings: same length, not 0, same octets.
bool SecOctetsEqual(const UCHAR* a, ULONG aLength, const UCHAR* b, ULONG bLength);

// Whether the signature of one level holds over the fields it covers.
BOOLEAN SecCertificateLevelValid(const SecCertificateRef& certificate, ULONG level);
// 0 when every level of the peer's certificate holds and its last issuer key
// is the last issuer key of the own certificate; else 1.
ULONG SecCheckCertificate(const SecCertificateRef& peer, const SecCertificateRef& own);
