// Signatures over finished digests: RSA_priv(SecRsaPad(digest, length of the
// signer's modulus)). Certificates and data signatures share the encoding.
//
// A SQRMN digest of 2b octets can be one octet longer than the pad holds
// (moduli whose bit length is a multiple of 16, such as 512 bits: 62 digest
// octets, 61 in the pad). Its leading octet is then always zero, because H
// stays below m, which has at most 8 x (2b - 1) bits there. Signer and
// verifier therefore both leave out leading octets beyond the pad's room,
// and only ever zero octets.
#pragma once

#include "sec_digest.h"
#include "sec_rsa.h"

// The octets of a finished digest that a signer with this modulus signs;
// false when more than zero octets would have to be left out.
BOOLEAN SecSignedDigestPart(const SecPublicKey& signer, const SecDigest& digest, const UCHAR** octets, ULONG* length);
BOOLEAN SecSignFinishedDigest(const SecSecretKey& secretKey, const SecPublicKey& signer, const SecDigest& digest,
                              SecOctetString* signature);
BOOLEAN SecFinishedDigestSignatureValid(const SecPublicKey& signer, const SecDigest& digest, const UCHAR* signature,
                                        ULONG signatureLength);
