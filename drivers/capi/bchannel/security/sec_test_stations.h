// Test support: stations with key material made by the credentials tool's
// code, all certified by one root, as the line's SAS* settings carry it.
#pragma once

#include <cstring>
#include <string>

#include "certificate_builder.h"
#include "driver_line_settings.h"
#include "sec_key_encryption.h"
#include "seeded_key_pair.h"
#include "station_registry.h"

namespace sectest {

using credentials::KeyPair;
using credentials::Octets;

inline const KeyPair& KeyOf(unsigned seed, unsigned bits) { return credentials::SeededKeyPair(seed, bits); }

inline const KeyPair& RootKey() { return KeyOf(1, 512); }

inline Octets Text(const std::string& text) { return Octets(text.begin(), text.end()); }

struct StationCredentials {
  KeyPair key;
  Octets certificate;
};

// A station certified by `rootKey` (by default the root every other station
// has); `serial` is the holder name the board's serial text must match.
inline StationCredentials MakeStation(unsigned seed, const std::string& serial, const std::string& group = "Sales",
                                      unsigned bits = 512, const KeyPair& rootKey = RootKey()) {
  const KeyPair& key = KeyOf(seed, bits);
  credentials::Holder holder{Text("station"), Text(serial), Text(group), key.Modulus()};
  credentials::IssuerLevel root{Text("Root"), Text("Sorvant"), rootKey, "RSA,MD4"};
  return {key, credentials::MakeCertificate(holder, {root})};
}

inline constexpr credentials::KeyEncryptionKey DEFAULT_KEK = {
    SEC_KEY_ENCRYPTION_KEY[0], SEC_KEY_ENCRYPTION_KEY[1], SEC_KEY_ENCRYPTION_KEY[2], SEC_KEY_ENCRYPTION_KEY[3],
    SEC_KEY_ENCRYPTION_KEY[4], SEC_KEY_ENCRYPTION_KEY[5], SEC_KEY_ENCRYPTION_KEY[6], SEC_KEY_ENCRYPTION_KEY[7]};

// Bits of SASStateMask.
inline constexpr UCHAR LAYER_ON = 0x01;
inline constexpr UCHAR FALLBACK = 0x02;
inline constexpr UCHAR CHALLENGE = 0x04;
inline constexpr UCHAR ENCRYPT = 0x08;

// The SAS* settings of a station: the layer on with the given state mask.
inline DriverLineSettings SettingsOf(const StationCredentials& station, UCHAR stateMask,
                                     const credentials::KeyEncryptionKey& kek = DEFAULT_KEK) {
  DriverLineSettings settings{};
  settings.SASStateMask = stateMask;
  settings.SASCertificateLen = static_cast<USHORT>(station.certificate.size());
  std::memcpy(settings.SASCertificateData, station.certificate.data(), station.certificate.size());
  const Octets enciphered = credentials::EncipherStationSecretKey(station.key, kek);
  // As the configuration program stores it: the key's own length, and the
  // whole blocks of its enciphered form.
  settings.SASEncSecretKeyLen = static_cast<UCHAR>(station.key.SecretKey().size());
  std::memcpy(settings.SASEncSecretKeyData, enciphered.data(), enciphered.size());
  return settings;
}

}  // namespace sectest
