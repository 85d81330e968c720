/*
 * Plays both ends of the key exchange in one process: session-key transfers, challenge and
 * response under certificates, and signatures over running digests. Good exchanges must succeed,
 * and variants with one part altered must be refused. The stations come from Keys, which keeps one
 * key pair per modulus length for the whole run. Asking twice for a length therefore gives the
 * same station, and tests that need different stations ask for different lengths.
 */
#include "sec_key_exchange.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <map>

#include "certificate_builder.h"
#include "ntctl/random_source.h"
#include "sec_random.h"

namespace {

using credentials::KeyPair;
using credentials::Octets;

// One station's key material as the layer holds it.
struct StationKeys {
  explicit StationKeys(const KeyPair& pair) : modulus(pair.Modulus()), secret(pair.SecretKey()) {}
  // The result points into modulus instead of copying it, so the station must outlive it; Secret
  // does the same with secret.
  SecPublicKey Public() const { return {static_cast<UCHAR>(modulus.size()), modulus.data()}; }
  SecSecretKey Secret() const { return {static_cast<ULONG>(secret.size()), secret.data()}; }
  Octets modulus;
  Octets secret;
};

// Makes a pair on the first request for its length and keeps it. The references handed out stay
// valid, because std::map does not move its elements when others are added.
const StationKeys& Keys(unsigned bits) {
  static std::map<unsigned, StationKeys> made;
  auto found = made.find(bits);
  if (found == made.end()) {
    // Seeding with the length gives the same pair for that length on each run.
    ntctl::SeedRandomSource(bits);
    found = made.emplace(bits, StationKeys(credentials::MakeKeyPair(bits))).first;
    // Switches back at once, so the seeded source serves for making key pairs alone.
    ntctl::UseSystemRandomSource();
  }
  return found->second;
}

// An octet such as 0x07, with three bits set, passes; 0x03, with two, fails the whole key.
bool OddParity(const SecSessionKey& key) {
  for (UCHAR octet : key.octets) {
    if (std::bitset<8>(octet).count() % 2 == 0) return false;
  }
  return true;
}

// senderBits sets the bound that K1 must stay below, and receiverBits sets the range that K1 falls
// in.
struct TransferCase {
  const char* name;
  unsigned senderBits;
  unsigned receiverBits;
};

void PrintTo(const TransferCase& row, std::ostream* os) { *os << row.name; }

// A receiver with the larger modulus makes the sender draw again until K1
// lies below its own modulus.
const TransferCase kTransfers[] = {
    {"SameSize", 512, 512},
    {"ToALargerModulus", 508, 512},
    {"ToASmallerModulus", 512, 508},
    {"ToAMuchSmallerModulus", 512, 256},
};

class SessionKeyTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(SessionKeyTransfer, RoundTripsWithOddParity) {
  const StationKeys& sender = Keys(GetParam().senderBits);
  const StationKeys& receiver = Keys(GetParam().receiverBits);
  SecRandomInit();
  // Keys are drawn at random, so several rounds cover different draws. From 508 to 512 bits, most
  // draws are rejected before one fits.
  for (int round = 0; round < 4; round++) {
    SecSessionKey sent;
    SecSessionKeyTransfer transfer;
    ASSERT_TRUE(SecMakeSessionKey(sender.Secret(), receiver.Public(), &sent, &transfer)) << "round " << round;
    EXPECT_EQ(sent.length, 8);
    EXPECT_TRUE(OddParity(sent));
    // Cleared first, so the length of 8 checked below must come from the call.
    SecSessionKey taken{};
    ASSERT_EQ(SecTakeSessionKey(receiver.Secret(), sender.Public(), transfer, &taken), 0) << "round " << round;
    EXPECT_EQ(taken.length, 8);
    EXPECT_EQ(std::memcmp(taken.octets, sent.octets, 8), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SessionKeyTransfer, ::testing::ValuesIn(kTransfers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionKeyTransferLimits, FailsInsteadOfDrawingForEverWhenTheReceiversModulusIsFarLarger) {
  SecSessionKey key;
  SecSessionKeyTransfer transfer;
  // 128 bits is exactly 64 more than the sender's 64, the smallest difference that is refused
  // without drawing.
  EXPECT_FALSE(SecMakeSessionKey(Keys(64).Secret(), Keys(128).Public(), &key, &transfer));
}

// Each test starts from a genuine transfer and changes one thing about it. The sender's modulus is
// the longer one, so a K1 below the receiver's modulus is also below the sender's and the first
// draw serves.
class SessionKeyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SecMakeSessionKey(sender.Secret(), receiver.Public(), &sent, &transfer));
  }
  // Takes the element as the receiver would and reports only the result; the key itself is
  // dropped.
  LONG Take(const SecSessionKeyTransfer& element) {
    SecSessionKey taken;
    return SecTakeSessionKey(receiver.Secret(), sender.Public(), element, &taken);
  }
  const StationKeys& sender = Keys(512);
  const StationKeys& receiver = Keys(508);
  SecSessionKey sent;
  SecSessionKeyTransfer transfer;
};

TEST_F(SessionKeyCheck, RefusesACipherTextThatTheSignatureDoesNotGiveBack) {
  SecSessionKeyTransfer tampered = transfer;
  // K1 changes by one bit while S still gives the old K1, so the two no longer match.
  tampered.cipher.octets[tampered.cipher.length - 1] ^= 1;
  EXPECT_EQ(Take(tampered), -1);
  // Starts again from the genuine transfer, so the signature is the only thing altered this time.
  tampered = transfer;
  tampered.signature.octets[0] ^= 1;
  EXPECT_EQ(Take(tampered), -1);
}

TEST_F(SessionKeyCheck, RefusesAKeySignedByAnotherStation) {
  SecSessionKey key;
  SecSessionKeyTransfer forged;
  // K1 is properly enciphered for the receiver, but S is made with the receiver's own key. Checked
  // with the sender's public key, it does not give K1 back.
  ASSERT_TRUE(SecMakeSessionKey(receiver.Secret(), receiver.Public(), &key, &forged));
  EXPECT_EQ(Take(forged), -1);
}

TEST_F(SessionKeyCheck, RefusesAKeyThatIsNotEightOctets) {
  // SecMakeSessionKey makes keys of 8 octets only, so this transfer is put together by hand with
  // the same steps.
  const UCHAR seven[7] = {1, 2, 4, 7, 8, 11, 13};
  SecBigNum padded;
  SecBigNum k1;
  SecBigNum s;
  ASSERT_TRUE(SecRsaPad(seven, 7, receiver.Public().length, &padded));
  ASSERT_TRUE(SecRsaPublic(receiver.Public(), padded, &k1));
  // K1 must lie below the sender's modulus. Otherwise S would not give it back, and the refusal
  // would come from the signature check instead of the length check.
  ASSERT_LT(SecBigNumCompare(k1, [&] {
              SecBigNum n;
              SecSecretKeyModulus(sender.Secret(), &n);
              return n;
            }()),
            0);
  // S is a genuine signature, which takes the transfer past the signature check to the test of the
  // key's length.
  ASSERT_TRUE(SecRsaPrivate(sender.Secret(), k1, &s));
  SecSessionKeyTransfer shortKey;
  ASSERT_TRUE(SecNumberToOctetString(k1, &shortKey.cipher));
  ASSERT_TRUE(SecNumberToOctetString(s, &shortKey.signature));
  EXPECT_EQ(Take(shortKey), -1);
}

// Two stations under one root, each with a certificate for its key.
class ChallengeResponse : public ::testing::Test {
 protected:
  // Both stations' certificates are made with the secret key of one 320-bit pair, so the own
  // certificate can serve as the anchor for the peer's.
  static Octets Certificate(const StationKeys& station, const char* name) {
    return credentials::MakeCertificate(
        {{'1'}, Octets(name, name + std::strlen(name)), {'G'}, station.modulus},
        {{{'C', 'A'}, {'N'}, credentials::ParseSecretKey(Keys(320).secret), "RSA,MD4"}});
  }
  // Points into the given octets, so the certificate must stay alive while the reference is in
  // use.
  static SecCertificateRef Ref(const Octets& certificate) {
    return {static_cast<USHORT>(certificate.size()), certificate.data()};
  }
  // Must stay above peerCertificate: members are initialised in the order of declaration, and that
  // certificate is built from this station.
  const StationKeys& peer = Keys(512);
  Octets peerCertificate = Certificate(peer, "PEER");
  Octets ownCertificate = Certificate(Keys(508), "OWN");
};

TEST_F(ChallengeResponse, APeerSigningTheOwnChallengeIsAccepted) {
  SecOctetString challenge;
  SecMakeChallenge(&challenge, 32);
  ASSERT_EQ(challenge.length, 32);
  SecOctetString response;
  ASSERT_TRUE(SecSignChallenge(peer.Secret(), peer.Public(), challenge, &response));
  // 64 octets is the length of the peer's 512-bit modulus, and a signature is a number below it.
  EXPECT_LE(response.length, 64);
  EXPECT_EQ(SecVerifyPeer(Ref(peerCertificate), response, challenge, Ref(ownCertificate)), 0u);
}

TEST_F(ChallengeResponse, AResponseToAnotherChallengeOrByAnotherKeyIsRefused) {
  SecOctetString challenge;
  SecOctetString other;
  SecMakeChallenge(&challenge, 32);
  SecMakeChallenge(&other, 32);
  SecOctetString response;
  // Right key, wrong challenge: the signature opens properly but frames other octets.
  ASSERT_TRUE(SecSignChallenge(peer.Secret(), peer.Public(), other, &response));
  EXPECT_EQ(SecVerifyPeer(Ref(peerCertificate), response, challenge, Ref(ownCertificate)), 1u);
  // Right challenge, wrong key: the response is signed by the 508-bit station, while the
  // certificate names the 512-bit one.
  ASSERT_TRUE(SecSignChallenge(Keys(508).Secret(), Keys(508).Public(), challenge, &response));
  EXPECT_EQ(SecVerifyPeer(Ref(peerCertificate), response, challenge, Ref(ownCertificate)), 1u);
}

TEST_F(ChallengeResponse, APeerWhoseCertificateFailsIsRefusedWhateverItsResponse) {
  SecOctetString challenge;
  SecMakeChallenge(&challenge, 32);
  SecOctetString response;
  ASSERT_TRUE(SecSignChallenge(peer.Secret(), peer.Public(), challenge, &response));
  // The response is genuine, so only the changed certificate octet can cause the refusal.
  peerCertificate[3] ^= 1;
  EXPECT_EQ(SecVerifyPeer(Ref(peerCertificate), response, challenge, Ref(ownCertificate)), 1u);
}

struct SignatureCase {
  const char* name;
  unsigned bits;
  UCHAR mode;
};

void PrintTo(const SignatureCase& row, std::ostream* os) { *os << row.name; }

// 512 bits with SQRMN is the modulus whose digest is one octet longer than
// the pad holds.
const SignatureCase kSignatures[] = {
    {"Md4With512Bits", 512, SEC_DIGEST_MD4},
    {"SqrmnWith512Bits", 512, SEC_DIGEST_SQRMN},
    {"SqrmnWith508Bits", 508, SEC_DIGEST_SQRMN},
    {"SqrmnWith256Bits", 256, SEC_DIGEST_SQRMN},
};

class DataSignature : public ::testing::TestWithParam<SignatureCase> {
 protected:
  // The length comes from strlen, so the terminating zero is not digested.
  void Feed(SecDigest* digest, const char* text) {
    SecDigestUpdate(reinterpret_cast<const UCHAR*>(text), static_cast<USHORT>(std::strlen(text)), digest);
  }
  const StationKeys& signer = Keys(GetParam().bits);
  // Both ends start their digests with the signer's modulus. SQRMN computes with it, and MD4
  // ignores it.
  SecPublicKey modulus = signer.Public();
};

TEST_P(DataSignature, SignsTheRunningDigestAndTheReceiverChecksIt) {
  SecDigest sent;
  SecDigest received;
  ASSERT_TRUE(SecDigestStart(&sent, &modulus, GetParam().mode));
  ASSERT_TRUE(SecDigestStart(&received, &modulus, GetParam().mode));
  // The contexts are not started again between the two texts, so the second signature holds only
  // if finishing the first restarted both ends alike.
  for (const char* frames : {"first frames of user data", "more data after the first signature"}) {
    Feed(&sent, frames);
    Feed(&received, frames);
    SecOctetString signature;
    ASSERT_TRUE(SecSignDigest(signer.Secret(), signer.Public(), &sent, &signature));
    EXPECT_EQ(SecVerifySignature(signer.Public(), signature, &received), 0u) << frames;
  }
  Feed(&sent, "what was sent");
  Feed(&received, "what was received");
  SecOctetString signature;
  ASSERT_TRUE(SecSignDigest(signer.Secret(), signer.Public(), &sent, &signature));
  // The signature is genuine for what was sent; only the receiver's digest differs.
  EXPECT_EQ(SecVerifySignature(signer.Public(), signature, &received), 1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, DataSignature, ::testing::ValuesIn(kSignatures),
                         [](const auto& info) { return std::string(info.param.name); });

// The shared encoding for 512-bit moduli: the 62-octet SQRMN digest always
// starts with a zero octet, and the signature frames the other 61.
TEST(DataSignatureEncoding, A512BitSignerFramesTheSqrmnDigestWithoutItsLeadingZero) {
  const StationKeys& signer = Keys(512);
  const SecPublicKey modulus = signer.Public();
  SecDigest digest;
  ASSERT_TRUE(SecDigestStart(&digest, &modulus, SEC_DIGEST_SQRMN));
  // With 31-octet blocks, 100 octets make three whole blocks and a short one of 7, so finishing
  // has a rest to absorb.
  const Octets data(100, 0xA7);
  SecDigestUpdate(data.data(), 100, &digest);
  // Signing finishes and restarts digest, so a copy taken beforehand is needed to see the digest
  // value that was signed.
  SecDigest copy = digest;
  SecOctetString signature;
  ASSERT_TRUE(SecSignDigest(signer.Secret(), modulus, &digest, &signature));
  SecDigestFinish(&copy);
  ASSERT_EQ(copy.digestLength, 62);
  EXPECT_EQ(copy.digest[0], 0);

  SecBigNum number;
  SecBigNum recovered;
  SecOctetString framed;
  SecBigNumFromOctets(&number, signature.octets, signature.length);
  // Opening the signature by hand shows which octets it frames; a plain check would pass for any
  // encoding that both ends share.
  ASSERT_TRUE(SecRsaPublic(modulus, number, &recovered));
  SecRsaUnpad(recovered, &framed);
  EXPECT_EQ(Octets(framed.octets, framed.octets + framed.length), Octets(copy.digest + 1, copy.digest + 62));
}

}  // namespace
