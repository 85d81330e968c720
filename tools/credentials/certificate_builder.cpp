/*
 * Assembles a certificate as a level count followed by fields, each led by one length octet. The
 * fields are collected in a vector whose order must agree with the indexes that the SEC_FIELD
 * constants and the SecIssuer functions give, because Signature looks them up by those indexes.
 * Each level's name, group, key and algorithm are added first, then signed, and the signature is
 * added behind them.
 */
#include "certificate_builder.h"

#include "credentials_error.h"
#include "sec_certificate.h"
#include "sec_signature.h"

namespace credentials {
namespace {

Octets AsOctets(const std::string& text) { return Octets(text.begin(), text.end()); }

// Digests the subject's fields, then the issuer's, and signs the result with the issuer's secret
// key. The algorithm text selects the digest, and the fields of this level must already be in the
// vector.
Octets Signature(const std::vector<Octets>& fields, ULONG level, const IssuerLevel& issuer) {
  const Octets modulus = issuer.key.Modulus();
  const SecPublicKey publicKey{static_cast<UCHAR>(modulus.size()), modulus.data()};
  const Octets algorithm = AsOctets(issuer.algorithm);
  const SecCertificateField algorithmField{static_cast<UCHAR>(algorithm.size()), algorithm.data()};
  SecDigest digest;
  if (!SecDigestStart(&digest, &publicKey, SecAlgorithmDigestMode(algorithmField))) {
    throw CredentialsError("issuer key of level " + std::to_string(level) + " too short for its digest");
  }
  // At level 0 the subject is the holder. At a higher level it is the issuer one level below, from
  // its name to its key, so that issuer's algorithm and signature stay out of the digest.
  const ULONG first = level == 0 ? SEC_FIELD_HOLDER : SecIssuerNameField(level - 1);
  const ULONG last = level == 0 ? SEC_FIELD_HOLDER_KEY : SecIssuerKeyField(level - 1);
  for (ULONG index = first; index <= last; index++) {
    SecDigestUpdate(fields[index].data(), static_cast<USHORT>(fields[index].size()), &digest);
  }
  for (ULONG index = SecIssuerNameField(level); index <= SecAlgorithmField(level); index++) {
    SecDigestUpdate(fields[index].data(), static_cast<USHORT>(fields[index].size()), &digest);
  }
  SecDigestFinish(&digest);
  const Octets secret = issuer.key.SecretKey();
  SecOctetString signature;
  if (!SecSignFinishedDigest({static_cast<ULONG>(secret.size()), secret.data()}, publicKey, digest, &signature)) {
    throw CredentialsError("issuer key of level " + std::to_string(level) + " cannot sign its digest");
  }
  return Octets(signature.octets, signature.octets + signature.length);
}

}  // namespace

Octets MakeCertificate(const Holder& holder, const std::vector<IssuerLevel>& levels) {
  // The count is written as a single octet, hence the limit of 255.
  if (levels.empty() || levels.size() > 255) throw CredentialsError("a certificate needs 1 to 255 issuer levels");
  std::vector<Octets> fields = {holder.field0, holder.name, holder.group, holder.publicKey};
  for (ULONG level = 0; level < levels.size(); level++) {
    const IssuerLevel& issuer = levels[level];
    fields.push_back(issuer.name);
    fields.push_back(issuer.group);
    fields.push_back(issuer.key.Modulus());
    fields.push_back(AsOctets(issuer.algorithm));
    // Must run before Signature, which narrows the modulus and algorithm lengths to one octet.
    for (const Octets& field : fields) {
      if (field.size() > 255) throw CredentialsError("a certificate field longer than 255 octets");
    }
    fields.push_back(Signature(fields, level, issuer));
  }
  // With two levels there are 4 + 2 * 5 = 14 fields, so the count and the length octets take 15
  // octets on top of the contents.
  Octets certificate{static_cast<std::uint8_t>(levels.size())};
  for (const Octets& field : fields) {
    certificate.push_back(static_cast<std::uint8_t>(field.size()));
    certificate.insert(certificate.end(), field.begin(), field.end());
  }
  if (certificate.size() > SEC_MAX_CERTIFICATE) {
    throw CredentialsError("a certificate of " + std::to_string(certificate.size()) + " octets; a peer takes " +
                           std::to_string(SEC_MAX_CERTIFICATE));
  }
  return certificate;
}

}  // namespace credentials
