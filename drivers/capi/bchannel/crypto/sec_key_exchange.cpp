/*
 * Lets stations prove themselves, hand over a session key and sign their data, all with RSA. A
 * station signs the other's random challenge, and the verifier recovers it with the key from the
 * checked certificate. For a session key the sender enciphers with the peer's public key and then
 * signs the result; the receiver checks the signature first and deciphers after that. The
 * functions that make something return TRUE on success, while those that check or take something
 * return 0.
 */
#include "sec_key_exchange.h"

#include <cstring>

#include "sec_random.h"
#include "sec_signature.h"

namespace {

bool NumberFromString(const SecOctetString& string, SecBigNum* number) {
  return SecBigNumFromOctets(number, string.octets, string.length);
}

// K1 falls evenly below the peer's modulus; below an own modulus this many
// bits shorter, all the draws together find one less than once in 2^50.
constexpr ULONG kHopelessModulusBits = 64;

}  // namespace

void SecMakeChallenge(SecOctetString* challenge, UCHAR count) {
  // A larger count is cut, not refused, so the caller must go by the stored length.
  if (count > SEC_MAX_NUMBER_OCTETS) count = SEC_MAX_NUMBER_OCTETS;
  challenge->length = count;
  SecRandomBytes(count, challenge->octets);
}

BOOLEAN SecSignChallenge(const SecSecretKey& ownKey, const SecPublicKey& ownPublic, const SecOctetString& challenge,
                         SecOctetString* response) {
  SecBigNum padded;
  SecBigNum signed_;
  // The chain stops at the first failure, so no step works on a number that the step before did
  // not produce.
  return SecRsaPad(challenge.octets, challenge.length, ownPublic.length, &padded) &&
         SecRsaPrivate(ownKey, padded, &signed_) && SecNumberToOctetString(signed_, response);
}

ULONG SecVerifyPeer(const SecCertificateRef& peer, const SecOctetString& response, const SecOctetString& ownChallenge,
                    const SecCertificateRef& own) {
  // The key is taken from the certificate only after this check; otherwise a response would merely
  // prove that its sender holds some key.
  if (SecCheckCertificate(peer, own) != 0) return 1;
  SecPublicKey peerPublic;
  SecBigNum number;
  SecBigNum recovered;
  SecOctetString framed;
  if (!SecCertificateGetKey(peer, SEC_FIELD_HOLDER_KEY, &peerPublic) || !NumberFromString(response, &number) ||
      !SecRsaPublic(peerPublic, number, &recovered)) {
    return 1;
  }
  SecRsaUnpad(recovered, &framed);
  return SecOctetsEqual(framed.octets, framed.length, ownChallenge.octets, ownChallenge.length) ? 0 : 1;
}

BOOLEAN SecMakeSessionKey(const SecSecretKey& ownKey, const SecPublicKey& peerPublic, SecSessionKey* key,
                          SecSessionKeyTransfer* transfer) {
  SecBigNum ownModulus;
  SecBigNum peerModulus;
  if (!SecSecretKeyModulus(ownKey, &ownModulus) ||
      !SecBigNumFromOctets(&peerModulus, peerPublic.modulus, peerPublic.length)) {
    return FALSE;
  }
  // With an own modulus of 512 bits, a peer's of 575 bits is still tried and one of 576 bits is
  // refused.
  if (SecBigNumBitLength(peerModulus) >= SecBigNumBitLength(ownModulus) + kHopelessModulusBits) return FALSE;
  // S is taken modulo the own modulus, so K1 must lie below it for the
  // receiver to get K1 back from S: draw again until it does.
  for (ULONG draw = 0; draw < SEC_SESSION_KEY_DRAWS; draw++) {
    key->length = sizeof key->octets;
    SecRandomBytes(sizeof key->octets, key->octets);
    // Parity is set before the key is enciphered, so both ends hold the same octets.
    SecSetOddParity(key->octets);
    SecBigNum padded;
    SecBigNum k1;
    if (!SecRsaPad(key->octets, key->length, peerPublic.length, &padded) ||
        !SecRsaPublic(peerPublic, padded, &k1)) {
      return FALSE;
    }
    // For a peer's modulus 4 bits longer than the own one, about one draw in 16 gets past this
    // test.
    if (SecBigNumCompare(k1, ownModulus) >= 0) continue;
    SecBigNum s;
    return SecRsaPrivate(ownKey, k1, &s) && SecNumberToOctetString(k1, &transfer->cipher) &&
           SecNumberToOctetString(s, &transfer->signature);
  }
  // key still holds the last rejected draw here, so the caller may use it only after TRUE.
  return FALSE;
}

LONG SecTakeSessionKey(const SecSecretKey& ownKey, const SecPublicKey& peerPublic,
                       const SecSessionKeyTransfer& transfer, SecSessionKey* key) {
  SecBigNum k1;
  SecBigNum s;
  SecBigNum v;
  // S must give K1 back under the peer's public key before the own secret key is applied to K1.
  if (!NumberFromString(transfer.cipher, &k1) || !NumberFromString(transfer.signature, &s) ||
      !SecRsaPublic(peerPublic, s, &v) || SecBigNumCompare(v, k1) != 0) {
    return -1;
  }
  SecBigNum padded;
  SecOctetString framed;
  if (!SecRsaPrivate(ownKey, k1, &padded)) return -1;
  SecRsaUnpad(padded, &framed);
  // Anything but an 8-octet key would leave the cipher reading octets that
  // were never sent.
  if (framed.length != sizeof key->octets) return -1;
  key->length = framed.length;
  // The caller's key is written only here, so a refused transfer leaves it as it was.
  std::memcpy(key->octets, framed.octets, framed.length);
  return 0;
}

BOOLEAN SecSignDigest(const SecSecretKey& ownKey, const SecPublicKey& ownPublic, SecDigest* digest,
                      SecOctetString* signature) {
  // The digest restarts even if signing then fails. Both ends must finish after the same octets,
  // or their digests differ.
  SecDigestFinish(digest);
  return SecSignFinishedDigest(ownKey, ownPublic, *digest, signature);
}

ULONG SecVerifySignature(const SecPublicKey& peerPublic, const SecOctetString& signature, SecDigest* digest) {
  SecDigestFinish(digest);
  return SecFinishedDigestSignatureValid(peerPublic, *digest, signature.octets, signature.length) ? 0 : 1;
}
