// A station's key material as the line's registry values carry it:
// SASCertificateLen/Data and SASEncSecretKeyLen/Data. Each data value is
// followed by one zero octet, as the configuration program writes them.
#pragma once

#include <array>
#include <string>

#include "key_pair.h"

namespace credentials {

using KeyEncryptionKey = std::array<std::uint8_t, 8>;

// The secret key enciphered in DES ECB, in whole blocks.
Octets EncipherStationSecretKey(const KeyPair& key, const KeyEncryptionKey& keyEncryptionKey);

// The largest values the configuration program stores.
inline constexpr size_t kMaxRegistryCertificate = 299;
inline constexpr size_t kMaxRegistrySecretKey = 71;

// A REGEDIT4 file setting the four values under registryKey (for example a
// line's key of the driver's parameters). Throws CredentialsError when a
// value exceeds what the configuration program stores.
std::string StationRegistryValues(const std::string& registryKey, const Octets& certificate, const KeyPair& key,
                                  const KeyEncryptionKey& keyEncryptionKey);

}  // namespace credentials
