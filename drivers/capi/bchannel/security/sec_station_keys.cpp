/*
 * Loads the secret key and certificate of a station from the driver settings and checks that they
 * belong together. SecLoadKeys deciphers the secret key with the key it is given, checks its
 * layout, compares the certificate's holder name with the board's serial text and finally tries
 * the key pair on a random challenge. It stops with 0 at the first step that fails. Separately,
 * the key-encryption key can be replaced for the whole module and later reset; SecKeyEncryptionKey
 * returns the one in force.
 */
#include "sec_station_keys.h"

#include <cstring>

#include "sec_key_exchange.h"

namespace {

UCHAR keyEncryptionKey[SEC_DES_BLOCK];
bool keyEncryptionKeyReplaced = false;

// {u8 length of p, p, u8 length of q, q} must lie inside the deciphered
// blocks; their total length, or 0.
ULONG SecretKeyLength(const UCHAR* octets, ULONG available) {
  if (available < 1) return 0;
  const ULONG pLength = octets[0];
  // Makes sure the length octet of q lies inside the data before it is read. With 16 octets
  // available, p of 6 and q of 7 give 15, while p of 15 is refused here.
  if (pLength == 0 || 1 + pLength >= available) return 0;
  const ULONG qLength = octets[1 + pLength];
  const ULONG total = pLength + qLength + 2;
  return qLength == 0 || total > available ? 0 : total;
}

bool BoundToBoard(const SecCertificateRef& certificate, const char* serialText) {
  ULONG length = 0;
  while (length < SEC_SERIAL_TEXT_CHARACTERS && serialText[length] != '\0') ++length;
  SecCertificateField holder{};
  if (!SecCertificateGetField(certificate, SEC_FIELD_HOLDER_NAME, &holder)) return false;
  // The lengths must agree too, so a holder name that merely begins with the serial text does not
  // match.
  return holder.length == length && (length == 0 || std::memcmp(holder.octets, serialText, length) == 0);
}

// A random challenge of half the modulus length, signed with the secret key
// and opened with the certificate's key, must come back unchanged.
bool KeyPairMatches(const SecSecretKey& secretKey, const SecCertificateRef& certificate) {
  SecPublicKey publicKey{};
  if (!SecCertificateGetKey(certificate, SEC_FIELD_HOLDER_KEY, &publicKey)) return false;
  SecOctetString challenge{};
  SecMakeChallenge(&challenge, static_cast<UCHAR>(publicKey.length / 2));
  SecOctetString response{};
  if (!SecSignChallenge(secretKey, publicKey, challenge, &response)) return false;
  SecBigNum signature{};
  SecBigNum opened{};
  if (!SecBigNumFromOctets(&signature, response.octets, response.length) ||
      !SecRsaPublic(publicKey, signature, &opened)) {
    return false;
  }
  SecOctetString unpadded{};
  SecRsaUnpad(opened, &unpadded);
  return SecOctetsEqual(unpadded.octets, unpadded.length, challenge.octets, challenge.length);
}

}  // namespace

const UCHAR* SecKeyEncryptionKey() { return keyEncryptionKeyReplaced ? keyEncryptionKey : SEC_KEY_ENCRYPTION_KEY; }

void SecSetKeyEncryptionKey(const UCHAR key[SEC_DES_BLOCK]) {
  std::memcpy(keyEncryptionKey, key, SEC_DES_BLOCK);
  keyEncryptionKeyReplaced = true;
}

void SecResetKeyEncryptionKey() {
  std::memset(keyEncryptionKey, 0, SEC_DES_BLOCK);
  keyEncryptionKeyReplaced = false;
}

ULONG SecLoadKeys(const DriverLineSettings& settings, const UCHAR kek[SEC_DES_BLOCK], const char* boardSerialText,
                  SecStationKeys* keys) {
  std::memset(keys, 0, sizeof *keys);
  // With the layer switched off no keys are needed, so the cleared keys count as success.
  if ((settings.SASStateMask & SAS_LAYER_ON) == 0) return 1;
  const ULONG enciphered = settings.SASEncSecretKeyLen < SEC_MAX_ENCIPHERED_SECRET_KEY
                               ? settings.SASEncSecretKeyLen
                               : SEC_MAX_ENCIPHERED_SECRET_KEY;
  if (enciphered == 0) return 0;
  // The length counts the secret key's octets; the stored value holds the
  // whole blocks that cover them.
  UCHAR stored[SEC_MAX_ENCIPHERED_SECRET_KEY];
  std::memcpy(stored, settings.SASEncSecretKeyData, SecEncipheredSecretKeyLength(enciphered));
  SecDecipherSecretKey(kek, stored, enciphered, keys->secretKeyOctets);
  const ULONG length = SecretKeyLength(keys->secretKeyOctets, SecEncipheredSecretKeyLength(enciphered));
  if (length == 0) return 0;
  // Points into the caller's structure, so a plain copy of it would still refer to the original's
  // octets. The certificate below points into settings, which must therefore outlive the keys.
  keys->secretKey = {length, keys->secretKeyOctets};
  const USHORT certificateLength =
      settings.SASCertificateLen < kSasCertificateBytes ? settings.SASCertificateLen : USHORT{kSasCertificateBytes};
  if (certificateLength == 0) return 0;
  keys->certificate = {certificateLength, settings.SASCertificateData};
  if (!BoundToBoard(keys->certificate, boardSerialText)) return 0;
  return KeyPairMatches(keys->secretKey, keys->certificate) ? 1 : 0;
}
