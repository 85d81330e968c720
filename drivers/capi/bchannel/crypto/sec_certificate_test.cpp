/*
 * Tests the field parsing, the signature levels and the anchor check of station certificates, on
 * certificates built from generated key pairs and on short hand-written octet strings.
 * CertificateChain makes four key pairs per suite and encodes certificates from them; Ref wraps
 * the octets for the calls under test. CertificateTamper inherits that fixture and runs once per
 * row of kTampers, while the field and algorithm tests need no keys. Refs and fields point into
 * the octet vectors, so a vector must outlive them and keep its storage.
 */
#include "sec_certificate.h"

#include <gtest/gtest.h>

#include <cstring>

#include "certificate_builder.h"
#include "sec_digest.h"
#include "ntctl/random_source.h"

namespace {

using credentials::IssuerLevel;
using credentials::KeyPair;
using credentials::Octets;

Octets Text(const char* text) { return Octets(text, text + std::strlen(text)); }

// The seed makes the key the same on each run. The system source is put back before returning, so
// that later code does not draw from the seeded sequence.
KeyPair Key(unsigned bits, std::uint64_t seed) {
  ntctl::SeedRandomSource(seed);
  KeyPair key = credentials::MakeKeyPair(bits);
  ntctl::UseSystemRandomSource();
  return key;
}

// Holds a pointer and no copy. A temporary, as in Ref(Station("BOB")), lives to the end of the
// full expression, which covers the call it is passed to. The size must fit a USHORT.
SecCertificateRef Ref(const Octets& certificate) {
  return {static_cast<USHORT>(certificate.size()), certificate.data()};
}

// Two stations under one two-level chain (a 512-bit root signing with
// SQRMN, an intermediate signing with MD4) and a stranger under another
// root.
class CertificateChain : public ::testing::Test {
 protected:
  // Runs once for this suite and again for the derived CertificateTamper suite. TearDownTestSuite
  // has deleted the first set by then, and the same seeds give the same keys again.
  static void SetUpTestSuite() {
    root = new KeyPair(Key(512, 1));
    intermediate = new KeyPair(Key(320, 2));
    otherRoot = new KeyPair(Key(256, 3));
    stationKey = new KeyPair(Key(512, 4));
  }
  static void TearDownTestSuite() {
    delete root;
    delete intermediate;
    delete otherRoot;
    delete stationKey;
  }

  // Ordered from the holder upwards: the issuer that signs the station comes first and the root
  // last, because the anchor check compares the last issuer key.
  std::vector<IssuerLevel> Chain() const {
    return {{Text("Area CA"), Text("Net"), *intermediate, "RSA,MD4"}, {Text("Root CA"), Text("Net"), *root, "RSA,SQRMN"}};
  }
  Octets Station(const char* name) const {
    return credentials::MakeCertificate({Text("1"), Text(name), Text("Sales"), stationKey->Modulus()}, Chain());
  }
  // Carries the same issuer name and group as the real root, so the key alone tells the two roots
  // apart.
  Octets Stranger() const {
    return credentials::MakeCertificate({Text("1"), Text("EVE"), Text("Sales"), stationKey->Modulus()},
                                        {{Text("Root CA"), Text("Net"), *otherRoot, "RSA,MD4"}});
  }

  static KeyPair* root;
  static KeyPair* intermediate;
  static KeyPair* otherRoot;
  static KeyPair* stationKey;
};

KeyPair* CertificateChain::root;
KeyPair* CertificateChain::intermediate;
KeyPair* CertificateChain::otherRoot;
KeyPair* CertificateChain::stationKey;

TEST_F(CertificateChain, AChainMadeByTheToolVerifiesAgainstAnotherStationsCertificate) {
  const Octets alice = Station("ALICE");
  const Octets bob = Station("BOB");
  EXPECT_EQ(SecCheckCertificate(Ref(alice), Ref(bob)), 0u);
  EXPECT_EQ(SecCheckCertificate(Ref(bob), Ref(alice)), 0u);
}

TEST_F(CertificateChain, ACertificateUnderAnotherRootFailsOnlyAtTheAnchor) {
  const Octets stranger = Stranger();
  // The signature itself holds, which leaves the anchor comparison as the reason for the 1 below.
  EXPECT_TRUE(SecCertificateLevelValid(Ref(stranger), 0));
  EXPECT_EQ(SecCheckCertificate(Ref(stranger), Ref(Station("BOB"))), 1u);
  // With itself as the own certificate the anchors match, so the same octets pass.
  EXPECT_EQ(SecCheckCertificate(Ref(stranger), Ref(stranger)), 0u);
}

TEST_F(CertificateChain, NoLevelsOnEitherSideFails) {
  const Octets alice = Station("ALICE");
  Octets noLevels = alice;
  // Only the count in octet 0 changes; the fields behind it stay, so the refusal comes from the
  // count and not from missing data.
  noLevels[0] = 0;
  EXPECT_EQ(SecCheckCertificate(Ref(noLevels), Ref(alice)), 1u);
  EXPECT_EQ(SecCheckCertificate(Ref(alice), Ref(noLevels)), 1u);
  EXPECT_EQ(SecCheckCertificate(Ref(alice), Ref(Octets{})), 1u);
}

// One row per tampered field, with the result expected from each level of the two-level chain
// after the change.
struct Tamper {
  const char* name;
  ULONG field;
  bool level0Valid;
  bool level1Valid;
};

// GoogleTest finds this overload through the namespace of the row type and prints the name instead
// of the raw bytes of the struct.
void PrintTo(const Tamper& row, std::ostream* os) { *os << row.name; }

// Each level signs the fields it covers: level 0 the holder and its own
// issuer, level 1 the level-0 issuer and its own.
const Tamper kTampers[] = {
    {"HolderField0", SEC_FIELD_HOLDER, false, true},
    {"HolderName", SEC_FIELD_HOLDER_NAME, false, true},
    {"HolderKey", SEC_FIELD_HOLDER_KEY, false, true},
    {"Level0IssuerGroup", SecIssuerGroupField(0), false, false},
    {"Level0IssuerKey", SecIssuerKeyField(0), false, false},
    {"Level0Algorithm", SecAlgorithmField(0), false, true},
    {"Level0Signature", SecSignatureField(0), false, true},
    {"Level1IssuerName", SecIssuerNameField(1), true, false},
    {"Level1Algorithm", SecAlgorithmField(1), true, false},
    {"Level1Signature", SecSignatureField(1), true, false},
};

class CertificateTamper : public CertificateChain, public ::testing::WithParamInterface<Tamper> {};

TEST_P(CertificateTamper, FailsAtTheLevelsThatSignTheTamperedField) {
  const Octets bob = Station("BOB");
  Octets alice = Station("ALICE");
  SecCertificateField field;
  ASSERT_TRUE(SecCertificateGetField(Ref(alice), GetParam().field, &field));
  // An empty field has no last octet to change; the index below would hit its length octet
  // instead.
  ASSERT_GT(field.length, 0);
  // Flips the lowest bit of the field's last octet. Lengths stay as they were, so the other fields
  // keep their places. At level 0 "MD4" becomes "MD5", which selects SQRMN; at level 1 "SQRMN"
  // becomes "SQRMO", which still selects SQRMN, so that row shows that the signature covers the
  // text itself.
  alice[static_cast<size_t>(field.octets - alice.data()) + field.length - 1] ^= 0x01;
  EXPECT_EQ(SecCertificateLevelValid(Ref(alice), 0) != 0, GetParam().level0Valid);
  EXPECT_EQ(SecCertificateLevelValid(Ref(alice), 1) != 0, GetParam().level1Valid);
  EXPECT_EQ(SecCheckCertificate(Ref(alice), Ref(bob)), 1u);
}

INSTANTIATE_TEST_SUITE_P(Fields, CertificateTamper, ::testing::ValuesIn(kTampers),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a valid certificate is refused, and the sanitizer build
// sees no read past it.
TEST_F(CertificateChain, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  const Octets alice = Station("ALICE");
  const Octets bob = Station("BOB");
  for (size_t length = 0; length < alice.size(); length++) {
    // Each prefix gets a vector of its own, so a read past the cut leaves the allocation. A
    // shorter length over alice would keep such a read inside valid memory and hide it.
    const Octets cut(alice.begin(), alice.begin() + static_cast<long>(length));
    ASSERT_EQ(SecCheckCertificate(Ref(cut), Ref(bob)), 1u) << length << " octets";
  }
}

// The field at index grown to 65 octets by a leading zero octet: the same
// number, but longer than a modulus or a signature may be.
Octets WithLeadingZero(const Octets& certificate, ULONG index) {
  SecCertificateField field;
  SecCertificateGetField(Ref(certificate), index, &field);
  // One octet before the field's contents is its length octet, which is replaced too. The index
  // must name an existing field, as the lookup result is not tested here.
  const size_t at = static_cast<size_t>(field.octets - certificate.data()) - 1;
  Octets out(certificate.begin(), certificate.begin() + static_cast<long>(at));
  out.push_back(static_cast<std::uint8_t>(field.length + 1));
  out.push_back(0x00);
  out.insert(out.end(), field.octets, certificate.data() + certificate.size());
  return out;
}

TEST_F(CertificateChain, RefusesModuliAndSignaturesLongerThanTheWorkAreas) {
  const Octets selfSigned = credentials::MakeCertificate({Text("1"), Text("ROOT"), Text("Net"), root->Modulus()},
                                                   {{Text("Root CA"), Text("Net"), *root, "RSA,MD4"}});
  // The unchanged certificate has to pass first; otherwise the refusals below would prove nothing
  // about length.
  ASSERT_TRUE(SecCertificateLevelValid(Ref(selfSigned), 0));
  SecCertificateField signature;
  ASSERT_TRUE(SecCertificateGetField(Ref(selfSigned), SecSignatureField(0), &signature));
  // A 512-bit root signs with 64 octets, so the added zero makes exactly 65.
  ASSERT_EQ(signature.length, 64);
  EXPECT_FALSE(SecCertificateLevelValid(Ref(WithLeadingZero(selfSigned, SecSignatureField(0))), 0));

  const Octets longKey = WithLeadingZero(selfSigned, SEC_FIELD_HOLDER_KEY);
  SecPublicKey key;
  ASSERT_TRUE(SecCertificateGetKey(Ref(selfSigned), SEC_FIELD_HOLDER_KEY, &key));
  EXPECT_FALSE(SecCertificateGetKey(Ref(longKey), SEC_FIELD_HOLDER_KEY, &key));
}

TEST(CertificateFields, StepsOverFieldsAndStopsAtTheEnd) {
  // Octet 0 is the level count, then come "ab" at offset 1, an empty field at offset 4 and "c" at
  // offset 5. The field lookup walks the lengths and does not ask for the full set of fields that
  // one level would need.
  const Octets certificate = {1, 2, 'a', 'b', 0, 1, 'c'};
  SecCertificateField field;
  ASSERT_TRUE(SecCertificateGetField(Ref(certificate), 0, &field));
  EXPECT_EQ(Octets(field.octets, field.octets + field.length), Text("ab"));
  ASSERT_TRUE(SecCertificateGetField(Ref(certificate), 1, &field));
  EXPECT_EQ(field.length, 0);
  ASSERT_TRUE(SecCertificateGetField(Ref(certificate), 2, &field));
  EXPECT_EQ(Octets(field.octets, field.octets + field.length), Text("c"));
  // Field 3 would start at offset 7, which is the end of the seven octets.
  EXPECT_FALSE(SecCertificateGetField(Ref(certificate), 3, &field));
  // The length octet claims three octets where two are left.
  const Octets overlong = {1, 3, 'a', 'b'};
  EXPECT_FALSE(SecCertificateGetField(Ref(overlong), 0, &field));
}

struct AlgorithmCase {
  const char* name;
  const char* text;
  UCHAR mode;
};

void PrintTo(const AlgorithmCase& row, std::ostream* os) { *os << row.name; }

// The match is a prefix match directly behind the first comma: a space, a second comma or a text
// with only two octets left falls back to SQRMN.
const AlgorithmCase kAlgorithms[] = {
    {"Md4AfterComma", "RSA,MD4", SEC_DIGEST_MD4},
    {"Md4PrefixAfterComma", "RSA,MD4withMore", SEC_DIGEST_MD4},
    {"SqrmnAfterComma", "RSA,SQRMN", SEC_DIGEST_SQRMN},
    {"NoComma", "MD4", SEC_DIGEST_SQRMN},
    {"SpaceBeforeMd4", "RSA, MD4", SEC_DIGEST_SQRMN},
    {"OnlyTheFirstCommaCounts", "RSA,SHA,MD4", SEC_DIGEST_SQRMN},
    {"ShortAfterComma", "RSA,MD", SEC_DIGEST_SQRMN},
    {"Empty", "", SEC_DIGEST_SQRMN},
};

class CertificateAlgorithm : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(CertificateAlgorithm, SelectsTheDigestNamedAfterTheFirstComma) {
  const Octets text = Text(GetParam().text);
  EXPECT_EQ(SecAlgorithmDigestMode({static_cast<UCHAR>(text.size()), text.data()}), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Texts, CertificateAlgorithm, ::testing::ValuesIn(kAlgorithms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
