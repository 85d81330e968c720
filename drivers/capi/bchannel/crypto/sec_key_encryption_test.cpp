/*
 * Checks the stored form of a 66-octet secret key against OpenSSL's DES ECB and then deciphers it
 * again.
 */
#include "sec_key_encryption.h"

#include <gtest/gtest.h>

#include <random>

#include "openssl_reference.h"

namespace {

using reference::Octets;

TEST(KeyEncryption, A66OctetKeyTakesNineBlocksOfDesEcbAndComesBack) {
  std::mt19937 random(66);
  Octets secret(66);
  for (auto& octet : secret) octet = static_cast<std::uint8_t>(random());
  ASSERT_EQ(SecEncipheredSecretKeyLength(66), 72u);
  Octets enciphered(72);
  SecEncipherSecretKey(SEC_KEY_ENCRYPTION_KEY, secret.data(), 66, enciphered.data());

  // Deciphering gives back whole blocks, so both comparisons use the key with its 6 zero octets of
  // filling.
  Octets padded = secret;
  padded.resize(72, 0);
  const Octets kek(SEC_KEY_ENCRYPTION_KEY, SEC_KEY_ENCRYPTION_KEY + 8);
  EXPECT_EQ(enciphered, reference::Cipher("DES-ECB", kek, {}, padded, true));

  Octets deciphered(72);
  // The unpadded length is enough here, as it is rounded up to nine blocks.
  SecDecipherSecretKey(SEC_KEY_ENCRYPTION_KEY, enciphered.data(), 66, deciphered.data());
  EXPECT_EQ(deciphered, padded);
}

}  // namespace
