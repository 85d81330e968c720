// RSA key pairs with the public exponent 65537, as the security layer uses
// them: the modulus is the public key, the two primes the secret key.
#pragma once

#include <cstdint>
#include <vector>

namespace credentials {

using Octets = std::vector<std::uint8_t>;

struct KeyPair {
  Octets p;  // big-endian, shortest form
  Octets q;
  Octets Modulus() const;
  // {u8 length of p, p, u8 length of q, q}.
  Octets SecretKey() const;
};

inline constexpr unsigned kMinimumModulusBits = 64;
inline constexpr unsigned kMaximumModulusBits = 512;

// A modulus of exactly `bits` bits from two primes drawn with the kernel's
// random source (ExGenRandom); a seeded source gives the same key each time.
KeyPair MakeKeyPair(unsigned bits);
// The inverse of SecretKey(); throws CredentialsError for a malformed key.
KeyPair ParseSecretKey(const Octets& secretKey);

}  // namespace credentials
