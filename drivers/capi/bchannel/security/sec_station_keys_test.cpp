/*
 * Builds stations with the credentials tool's code, turns them into line settings and checks the
 * key status and key material that SecLoadKeys gives for them. The binding rows vary only the
 * names; the other tests spoil one part of a good station, so a status of 0 can be traced to that
 * part. One test covers the replaceable key-encryption key, which is state shared by the whole
 * process.
 */
#include "sec_station_keys.h"

#include <gtest/gtest.h>

#include "sec_random.h"
#include "sec_test_stations.h"
#include "testsupport/row_name.h"

namespace {

using sectest::DEFAULT_KEK;
using sectest::LAYER_ON;
using sectest::MakeStation;
using sectest::SettingsOf;

class SecLoadKeysTest : public testing::Test {
 protected:
  void SetUp() override { SecRandomInit(); }
  // The loaded material stays in `keys`, so a test can look at it after checking the returned
  // status.
  ULONG Load(const DriverLineSettings& settings, const char* serial, const UCHAR* kek = SEC_KEY_ENCRYPTION_KEY) {
    return SecLoadKeys(settings, kek, serial, &keys);
  }
  // The test framework builds a new fixture for each test, so this starts zeroed and holds only
  // what that test loaded.
  SecStationKeys keys{};
};

TEST_F(SecLoadKeysTest, UsableMaterialOfThisBoardGivesKeyStatus1) {
  const auto station = MakeStation(2, "PC/0012345");
  ASSERT_EQ(Load(SettingsOf(station, LAYER_ON), "PC/0012345"), 1U);
  const auto secret = station.key.SecretKey();
  // The lengths must agree before the comparison below, which reads secret.size() octets from both
  // sides.
  ASSERT_EQ(keys.secretKey.length, secret.size());
  EXPECT_EQ(std::memcmp(keys.secretKey.octets, secret.data(), secret.size()), 0);
  EXPECT_EQ(keys.certificate.length, station.certificate.size());
}

// holderName goes into the certificate and serialText is what the board reports; keyStatus is the
// result expected of the pair.
struct LoadRow {
  std::string name;
  std::string holderName;
  std::string serialText;
  ULONG keyStatus;
};

class SecLoadKeysBinding : public SecLoadKeysTest, public testing::WithParamInterface<LoadRow> {};

TEST_P(SecLoadKeysBinding, CertificateHolderMustBeTheBoardSerialText) {
  const LoadRow& row = GetParam();
  // The seed is the same for every row, so the key pair stays the same and only the names can
  // change the status.
  const auto station = MakeStation(2, row.holderName);
  EXPECT_EQ(Load(SettingsOf(station, LAYER_ON), row.serialText.c_str()), row.keyStatus);
}

// The two long rows mark the limit of 15 characters: a 20-character serial text is cut to
// PC/0123456789AB, which a holder of 15 matches and one of 16 does not. The last row shows that a
// matching beginning is not enough.
const LoadRow BINDING_ROWS[] = {
    {"same serial text", "PC/0012345", "PC/0012345", 1},
    {"other serial text", "PC/0012345", "PC/0012346", 0},
    {"board without serial text, empty holder name", "", "", 1},
    {"board without serial text, named holder", "PC/0012345", "", 0},
    {"serial text of 20 characters, first 15 compared", "PC/0123456789AB", "PC/0123456789ABCDEFG", 1},
    {"serial text of 20 characters, holder of 16", "PC/0123456789ABC", "PC/0123456789ABCDEFG", 0},
    {"holder name longer than the serial text", "PC/00123456", "PC/0012345", 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, SecLoadKeysBinding, testing::ValuesIn(BINDING_ROWS), testsupport::RowName());

TEST_F(SecLoadKeysTest, LayerOffRunsNoCheck) {
  DriverLineSettings settings{};
  // 0x1C is 0x04 + 0x08 + 0x10. The settings hold no certificate or key, so a status of 1 shows
  // that neither was looked at.
  settings.SASStateMask = 0x1C;  // the default: bit 0 clear
  EXPECT_EQ(Load(settings, "x"), 1U);
}

TEST_F(SecLoadKeysTest, MissingMaterialGivesKeyStatus0) {
  const auto station = MakeStation(2, "PC/0012345");
  DriverLineSettings noKey = SettingsOf(station, LAYER_ON);
  // Only the length is cleared and the data stays in place, so it is the length that marks the
  // material as missing.
  noKey.SASEncSecretKeyLen = 0;
  EXPECT_EQ(Load(noKey, "PC/0012345"), 0U);
  DriverLineSettings noCertificate = SettingsOf(station, LAYER_ON);
  noCertificate.SASCertificateLen = 0;
  EXPECT_EQ(Load(noCertificate, "PC/0012345"), 0U);
}

TEST_F(SecLoadKeysTest, SecretKeyOfAnotherStationGivesKeyStatus0) {
  const auto station = MakeStation(2, "PC/0012345");
  // Both stations carry the same holder name, so the serial text check passes and only the
  // mismatch of the keys can give 0.
  auto mixed = MakeStation(3, "PC/0012345");
  mixed.certificate = station.certificate;
  EXPECT_EQ(Load(SettingsOf(mixed, LAYER_ON), "PC/0012345"), 0U);
}

TEST_F(SecLoadKeysTest, KeyEncipheredWithAnotherKeyEncryptionKeyGivesKeyStatus0) {
  const auto station = MakeStation(2, "PC/0012345");
  const credentials::KeyEncryptionKey other = {1, 2, 3, 4, 5, 6, 7, 8};
  const DriverLineSettings settings = SettingsOf(station, LAYER_ON, other);
  EXPECT_EQ(Load(settings, "PC/0012345"), 0U);
  // The same settings load with the key they were enciphered with, so the 0 above comes from the
  // wrong key alone.
  EXPECT_EQ(Load(settings, "PC/0012345", other.data()), 1U);
}

TEST_F(SecLoadKeysTest, ReplacedKeyEncryptionKeyServesUntilReset) {
  const UCHAR other[SEC_DES_BLOCK] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(SecKeyEncryptionKey(), SEC_KEY_ENCRYPTION_KEY, SEC_DES_BLOCK), 0);
  SecSetKeyEncryptionKey(other);
  EXPECT_EQ(std::memcmp(SecKeyEncryptionKey(), other, SEC_DES_BLOCK), 0);
  // The expectations above do not end the test when they fail, so the default is restored for
  // later tests in any case.
  SecResetKeyEncryptionKey();
  EXPECT_EQ(std::memcmp(SecKeyEncryptionKey(), SEC_KEY_ENCRYPTION_KEY, SEC_DES_BLOCK), 0);
}

// A 66-octet secret key takes 9 blocks; its lengths, deciphered, must lie
// inside them.
TEST_F(SecLoadKeysTest, SecretKeyWhoseLengthsPassTheBlocksGivesKeyStatus0) {
  const auto station = MakeStation(2, "PC/0012345");
  DriverLineSettings settings = SettingsOf(station, LAYER_ON);
  ASSERT_EQ(settings.SASEncSecretKeyLen, 66);  // in 9 blocks
  UCHAR forged[SEC_MAX_ENCIPHERED_SECRET_KEY]{};
  // The first length octet is at 0 and its 8 octets fill 1 to 8, which puts the second length
  // octet at 9. Its 64 octets would run from 10 to 73, while 9 blocks of 8 end at 71.
  forged[0] = 8;
  forged[9] = 64;  // q would end 2 octets behind the blocks
  SecEncipherSecretKey(SEC_KEY_ENCRYPTION_KEY, forged, sizeof forged, settings.SASEncSecretKeyData);
  EXPECT_EQ(Load(settings, "PC/0012345"), 0U);
}

}  // namespace
