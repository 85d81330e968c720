/*
 * Checks MD4 against the digests published with its definition and against OpenSSL on random
 * messages. The published messages go in as one piece, while the random ones are cut at random
 * places to exercise the buffering between updates.
 */
#include "sec_md4.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "openssl_reference.h"

namespace {

using reference::Octets;

// Writes the high half of an octet first and uses small letters, as the expected digests in the
// table do.
std::string HexOf(const UCHAR* octets, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; i++) {
    out += kDigits[octets[i] >> 4];
    out += kDigits[octets[i] & 15];
  }
  return out;
}

// Uses a context of its own for each message, so these cases do not depend on the restart after a
// finish.
std::string Md4Hex(const std::string& message) {
  SecMd4 md4;
  SecMd4Start(&md4);
  SecMd4Update(&md4, reinterpret_cast<const UCHAR*>(message.data()), static_cast<ULONG>(message.size()));
  UCHAR digest[SEC_MD4_DIGEST];
  SecMd4Finish(&md4, digest);
  return HexOf(digest, sizeof digest);
}

struct SuiteCase {
  const char* name;
  const char* message;
  const char* digest;
};

void PrintTo(const SuiteCase& row, std::ostream* os) { *os << row.name; }

// The test suite of the MD4 definition.
const SuiteCase kSuite[] = {
    {"Empty", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"A", "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"Abc", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"MessageDigest", "message digest", "d9130a8164549fe818874806e1c7014b"},
    {"Alphabet", "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4"},
    {"Digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

class Md4Suite : public ::testing::TestWithParam<SuiteCase> {};

// The 62-octet case leaves no room for the bit count in its block, and the 80-octet case spans two
// blocks.
TEST_P(Md4Suite, GivesThePublishedDigest) { EXPECT_EQ(Md4Hex(GetParam().message), GetParam().digest); }

INSTANTIATE_TEST_SUITE_P(Rfc, Md4Suite, ::testing::ValuesIn(kSuite),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Md4, AgreesWithOpenSslOverRandomMessagesFedInPieces) {
  std::mt19937 random(4);
  // One context serves all 100 rounds without another start, so a finish that left anything behind
  // would spoil the next digest.
  SecMd4 md4;
  SecMd4Start(&md4);
  for (int round = 0; round < 100; round++) {
    // Lengths run from 0 to 299 octets, so an empty message is possible too.
    Octets message(random() % 300);
    for (auto& octet : message) octet = static_cast<std::uint8_t>(random());
    size_t fed = 0;
    while (fed < message.size()) {
      // A piece has 0 to 69 octets: it may be empty, fit in the buffer or run past a block's end.
      // An empty piece only costs another turn of the loop.
      const size_t piece = std::min<size_t>(message.size() - fed, random() % 70);
      SecMd4Update(&md4, message.data() + fed, static_cast<ULONG>(piece));
      fed += piece;
    }
    Octets digest(SEC_MD4_DIGEST);
    SecMd4Finish(&md4, digest.data());
    ASSERT_EQ(digest, reference::Md4(message)) << "round " << round << ", " << message.size() << " octets";
  }
}

}  // namespace
