// The station's key material, loaded from the line's SAS* settings when a
// secured stack is activated: the certificate, and the secret key
// deciphered with the key-encryption key, bound to the board's serial text
// and checked against the certificate's key by a signature.
#pragma once

#include "driver_line_settings.h"
#include "sec_certificate.h"
#include "sec_key_encryption.h"

// Bits of SASStateMask.
inline constexpr UCHAR SAS_LAYER_ON = 0x01;
inline constexpr UCHAR SAS_FALLBACK = 0x02;
inline constexpr UCHAR SAS_CHALLENGE = 0x04;
inline constexpr UCHAR SAS_ENCRYPT = 0x08;
inline constexpr UCHAR SAS_ACCESS_CHECK = 0x10;

// The board serial text compared with the certificate's holder name.
inline constexpr ULONG SEC_SERIAL_TEXT_CHARACTERS = 15;

struct SecStationKeys {
  SecCertificateRef certificate;
  UCHAR secretKeyOctets[SEC_MAX_ENCIPHERED_SECRET_KEY];
  SecSecretKey secretKey;  // length 0 when unusable
};

// The key-encryption key the driver deciphers stored secret keys with: the
// built-in default, or the value of the driver's Parameters that replaces it.
const UCHAR* SecKeyEncryptionKey();
void SecSetKeyEncryptionKey(const UCHAR key[SEC_DES_BLOCK]);
void SecResetKeyEncryptionKey();

// Fills `keys` from the settings and gives the channel's key status: 1 when
// the material is usable (or the layer is off), 0 when the secret key or the
// certificate is missing or malformed, the certificate is bound to another
// board, or the secret key does not belong to the certificate's key.
ULONG SecLoadKeys(const DriverLineSettings& settings, const UCHAR keyEncryptionKey[SEC_DES_BLOCK],
                  const char* boardSerialText, SecStationKeys* keys);
