// Certificates in the security layer's format, each issuer level signed by
// its issuer's secret key.
#pragma once

#include <string>
#include <vector>

#include "key_pair.h"

namespace credentials {

struct Holder {
  Octets field0;  // signed, not otherwise read
  Octets name;    // the board's serial text, for a station
  Octets group;
  Octets publicKey;  // modulus
};

struct IssuerLevel {
  Octets name;
  Octets group;
  KeyPair key;
  // The digest follows the first comma: "MD4" selects MD4, anything else
  // SQRMN.
  std::string algorithm;
};

// Levels from the holder's own issuer (level 0) to the root; the root's key
// is the anchor every station of the network shares. Throws
// CredentialsError for a field longer than 255 octets, a certificate longer
// than a peer takes (400 octets), or a key too short for its digest.
Octets MakeCertificate(const Holder& holder, const std::vector<IssuerLevel>& levels);

}  // namespace credentials
