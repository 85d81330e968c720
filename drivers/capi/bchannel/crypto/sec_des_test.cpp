/*
 * Checks the DES block cipher against published vectors, against OpenSSL on random input, and on
 * two promises of its interface: key parity bits have no effect, and a block may be ciphered onto
 * itself. Text vectors pass through Hex into octets, and Block builds a fresh schedule for the key
 * and direction before it ciphers one block. No key state therefore passes from one check to the
 * next.
 */
#include "sec_des.h"

#include <gtest/gtest.h>

#include <random>

#include "openssl_reference.h"

namespace {

using reference::Octets;

// Reads two digits at a time and stops at the terminator in either place, so an odd last digit is
// dropped.
Octets Hex(const char* text) {
  Octets out;
  for (const char* c = text; c[0] != 0 && c[1] != 0; c += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(c, 2), nullptr, 16)));
  }
  return out;
}

// key and in must hold at least 8 octets: the cipher gets bare pointers and cannot check a length.
Octets Block(const Octets& key, const Octets& in, SecDesDirection direction) {
  SecDesKeySchedule schedule;
  SecDesSchedule(key.data(), &schedule, direction);
  Octets out(8);
  SecDesBlock(schedule, in.data(), out.data());
  return out;
}

struct KnownAnswer {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

void PrintTo(const KnownAnswer& row, std::ostream* os) { *os << row.name; }

// Published DES vectors: the classic worked example and entries of the
// standard's validation tables (variable plaintext, variable key,
// substitution tables).
const KnownAnswer kKnownAnswers[] = {
    {"WorkedExample", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"VariablePlaintextFirstBit", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"VariableKeyFirstBit", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"SubstitutionTable1", "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"SubstitutionTable2", "0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
};

class DesKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(DesKnownAnswer, EnciphersAndDeciphersThePublishedVector) {
  const KnownAnswer& row = GetParam();
  EXPECT_EQ(Block(Hex(row.key), Hex(row.plain), SEC_DES_ENCIPHER), Hex(row.cipher));
  EXPECT_EQ(Block(Hex(row.key), Hex(row.cipher), SEC_DES_DECIPHER), Hex(row.plain));
}

INSTANTIATE_TEST_SUITE_P(Vectors, DesKnownAnswer, ::testing::ValuesIn(kKnownAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesBlock, AgreesWithOpenSslOnRandomKeysAndBlocks) {
  // The fixed seed gives the same keys and blocks on each run, so a reported round can be
  // repeated.
  std::mt19937 random(26);
  for (int round = 0; round < 200; round++) {
    Octets key(8);
    Octets plain(8);
    for (auto& octet : key) octet = static_cast<std::uint8_t>(random());
    for (auto& octet : plain) octet = static_cast<std::uint8_t>(random());
    const Octets cipher = Block(key, plain, SEC_DES_ENCIPHER);
    // The round trip below would also hold for a cipher that is wrong in both directions alike;
    // this comparison rules that out.
    ASSERT_EQ(cipher, reference::Cipher("DES-ECB", key, {}, plain, true)) << "round " << round;
    ASSERT_EQ(Block(key, cipher, SEC_DES_DECIPHER), plain) << "round " << round;
  }
}

TEST(DesBlock, IgnoresTheKeyParityBits) {
  const Octets plain = Hex("0123456789ABCDEF");
  // The two keys differ in the lowest bit of each octet, such as 0x13 against 0x12 and 0x34
  // against 0x35.
  EXPECT_EQ(Block(Hex("133457799BBCDFF1"), plain, SEC_DES_ENCIPHER),
            Block(Hex("123556789ABDDEF0"), plain, SEC_DES_ENCIPHER));
}

TEST(DesBlock, EnciphersInPlace) {
  SecDesKeySchedule schedule;
  const Octets key = Hex("133457799BBCDFF1");
  SecDesSchedule(key.data(), &schedule, SEC_DES_ENCIPHER);
  Octets block = Hex("0123456789ABCDEF");
  // Fails if output is stored before the input octets it overlays have been read.
  SecDesBlock(schedule, block.data(), block.data());
  EXPECT_EQ(block, Hex("85E813540F0AB405"));
}

}  // namespace
