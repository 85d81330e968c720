/*
 * Renders a station's certificate and enciphered secret key as REGEDIT4 text.
 * StationRegistryValues checks both sizes first, then joins a length line and a data line for each
 * value. The lengths are taken before the closing zero octet is added, so a data line holds more
 * octets than its length line says.
 */
#include "station_registry.h"

#include <cstdio>

#include "credentials_error.h"
#include "sec_key_encryption.h"

namespace credentials {
namespace {

std::string Dword(const char* name, size_t value) {
  char line[64];
  // The size is written in hexadecimal, padded to eight digits: 299 becomes 0000012b. The longest
  // name used here makes a line of 36 characters, well within the buffer.
  std::snprintf(line, sizeof line, "\"%s\"=dword:%08zx\n", name, value);
  return line;
}

std::string Binary(const char* name, const Octets& octets) {
  std::string line = std::string("\"") + name + "\"=hex:";
  for (size_t i = 0; i < octets.size(); i++) {
    // Room for a comma, two digits and the terminating null. The first octet goes without a comma,
    // so 0a and ff give hex:0a,ff.
    char octet[4];
    std::snprintf(octet, sizeof octet, "%s%02x", i == 0 ? "" : ",", octets[i]);
    line += octet;
  }
  return line + "\n";
}

// Takes its argument by value, so the caller's octets keep their length.
Octets WithZero(Octets octets) {
  octets.push_back(0);
  return octets;
}

}  // namespace

Octets EncipherStationSecretKey(const KeyPair& key, const KeyEncryptionKey& keyEncryptionKey) {
  const Octets secret = key.SecretKey();
  Octets enciphered(SecEncipheredSecretKeyLength(static_cast<ULONG>(secret.size())));
  SecEncipherSecretKey(keyEncryptionKey.data(), secret.data(), static_cast<ULONG>(secret.size()), enciphered.data());
  return enciphered;
}

std::string StationRegistryValues(const std::string& registryKey, const Octets& certificate, const KeyPair& key,
                                  const KeyEncryptionKey& keyEncryptionKey) {
  // The length before enciphering, which is what SASEncSecretKeyLen reports. A 512-bit pair gives
  // 1 + 32 + 1 + 32 = 66 octets, while its enciphered data fills whole DES blocks.
  const size_t secretLength = key.SecretKey().size();
  if (certificate.size() > kMaxRegistryCertificate) {
    throw CredentialsError("a certificate of " + std::to_string(certificate.size()) +
                           " octets; the registry holds " + std::to_string(kMaxRegistryCertificate));
  }
  if (secretLength > kMaxRegistrySecretKey) {
    throw CredentialsError("a secret key of " + std::to_string(secretLength) + " octets; the registry holds " +
                           std::to_string(kMaxRegistrySecretKey));
  }
  return "REGEDIT4\n\n[" + registryKey + "]\n" + Dword("SASCertificateLen", certificate.size()) +
         Binary("SASCertificateData", WithZero(certificate)) + Dword("SASEncSecretKeyLen", secretLength) +
         Binary("SASEncSecretKeyData", WithZero(EncipherStationSecretKey(key, keyEncryptionKey)));
}

}  // namespace credentials
