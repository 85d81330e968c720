// A secured station's SAS* values for the line of the default machine's
// board: its credentials made by the credentials tool's code from seeded
// keys, and its options.
#pragma once

#include <algorithm>
#include <string>

#include "certificate_builder.h"
#include "sec_key_encryption.h"
#include "seeded_key_pair.h"
#include "station_registry.h"
#include "testsupport/regedit4_text.h"

namespace endtoend {

// Bits of SASStateMask.
inline constexpr unsigned LAYER_ON = 0x01;
inline constexpr unsigned FALLBACK = 0x02;
inline constexpr unsigned CHALLENGE = 0x04;
inline constexpr unsigned ENCRYPT = 0x08;

inline constexpr const char* SECURED_LINE_KEY =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant1\\Parameters\\Line1";

// One value's line of the line's key.
inline std::string DwordLine(const char* name, unsigned value) {
  return "\"" + std::string(name) + "\"=" + testsupport::DwordValue(value) + "\r\n";
}

struct Station {
  unsigned stateMask = 0;
  unsigned eventMask = 0;
  // The holder name the board's serial text must match: the default board
  // has none.
  std::string holderName{};
  std::string group = "Sales";
  unsigned keySeed = 11;
  unsigned keyBits = 512;
  unsigned rootSeed = 12;
  // More values of the line's key, as REGEDIT4 lines.
  std::string options{};
};

// The line's key with the station's values, as REGEDIT4 text without its
// header.
inline std::string StationValues(const Station& station) {
  auto text = [](const std::string& s) { return credentials::Octets(s.begin(), s.end()); };
  const credentials::KeyPair& key = credentials::SeededKeyPair(station.keySeed, station.keyBits);
  credentials::Holder holder{text("station"), text(station.holderName), text(station.group), key.Modulus()};
  const credentials::KeyPair& rootKey = credentials::SeededKeyPair(station.rootSeed, 512);
  credentials::IssuerLevel root{text("Root"), text("Sorvant"), rootKey, "RSA,MD4"};
  credentials::KeyEncryptionKey kek;
  std::copy(std::begin(SEC_KEY_ENCRYPTION_KEY), std::end(SEC_KEY_ENCRYPTION_KEY), kek.begin());
  std::string values = credentials::StationRegistryValues(
      SECURED_LINE_KEY, credentials::MakeCertificate(holder, {root}), key, kek);
  values = values.substr(values.find('['));
  return values + DwordLine("SASStateMask", station.stateMask) + DwordLine("SASEventMask", station.eventMask) +
         station.options + "\r\n";
}

}  // namespace endtoend
