// Proving stations to each other and agreeing a DES session key: challenge
// and response, the session-key transfer, and signatures over the running
// digests of the data.
#pragma once

#include "sec_certificate.h"
#include "sec_digest.h"

// A DES key with odd parity in every octet.
struct SecSessionKey {
  UCHAR length;  // 8
  UCHAR octets[8];
};

// Element 8: K1, the key enciphered for the receiver, and the sender's
// signature S of K1.
struct SecSessionKeyTransfer {
  SecOctetString cipher;
  SecOctetString signature;
};

// The sender draws a new key while K1 is not below its own modulus; so many
// draws without one fail the transfer. Against a peer's modulus far longer
// than its own it fails at once, as the draws would.
inline constexpr ULONG SEC_SESSION_KEY_DRAWS = 4096;

// challenge := count random octets (at most 64).
void SecMakeChallenge(SecOctetString* challenge, UCHAR count);
// response := RSA_priv(SecRsaPad(challenge, own modulus length)).
BOOLEAN SecSignChallenge(const SecSecretKey& ownKey, const SecPublicKey& ownPublic, const SecOctetString& challenge,
                         SecOctetString* response);
// 0 when the peer's certificate holds (anchored on the own one) and its
// response frames the own challenge; else 1.
ULONG SecVerifyPeer(const SecCertificateRef& peer, const SecOctetString& response, const SecOctetString& ownChallenge,
                    const SecCertificateRef& own);

// A new session key, enciphered for the peer and signed. False when the own
// or the peer's key is unusable or no draw gave a K1 below the own modulus.
BOOLEAN SecMakeSessionKey(const SecSecretKey& ownKey, const SecPublicKey& peerPublic, SecSessionKey* key,
                          SecSessionKeyTransfer* transfer);
// 0, or -1 when the signature does not give K1 back or K1 does not carry an
// 8-octet key.
LONG SecTakeSessionKey(const SecSecretKey& ownKey, const SecPublicKey& peerPublic,
                       const SecSessionKeyTransfer& transfer, SecSessionKey* key);

// Finishes the own running digest (it starts again at once) and signs it.
BOOLEAN SecSignDigest(const SecSecretKey& ownKey, const SecPublicKey& ownPublic, SecDigest* digest,
                      SecOctetString* signature);
// Finishes the peer's running digest and checks its signature: 0 good, 1 bad.
ULONG SecVerifySignature(const SecPublicKey& peerPublic, const SecOctetString& signature, SecDigest* digest);
