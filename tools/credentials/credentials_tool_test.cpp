/*
 * Drives the tool through RunCredentialsTool as a command line would, with string streams for its
 * output and a temporary directory for its files. The fixture's MakeKey creates seeded key files,
 * later commands build on them, and the results are read back and checked with the security
 * layer's own functions where it has them. A table of faulty command lines covers the exit
 * statuses and messages.
 */
#include "credentials_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "key_pair.h"
#include "sec_access.h"
#include "sec_certificate.h"
#include "sec_key_encryption.h"
#include "testsupport/temp_dir.h"

namespace {

using credentials::Octets;

// A file that cannot be opened gives an empty result, which the size and content checks that
// follow then catch.
Octets ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Octets(std::istreambuf_iterator<char>(file), {});
}

class CredentialsTool : public ::testing::Test {
 protected:
  // Both streams are emptied first, so a test sees the text of its latest run alone.
  int Run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return credentials::RunCredentialsTool(args, out, err);
  }
  // Takes a seed so that the keys are the same on every run. Keys meant to differ within a test
  // are given different seeds.
  void MakeKey(const char* file, const char* bits, const char* seed) {
    ASSERT_EQ(Run({"--seed", seed, "key", "--bits", bits, "--out", dir.File(file)}), 0) << err.str();
  }
  // The reference points into the given octets, so they must outlive it; a temporary would not do.
  SecCertificateRef Ref(const Octets& certificate) {
    return {static_cast<USHORT>(certificate.size()), certificate.data()};
  }
  testsupport::TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
};

// Two stations share the issuers Area and Root. The root names SQRMN and the area falls back to
// the default MD4, so one chain exercises both digests, and the 504-bit key of b adds a modulus of
// 63 octets beside those of 64.
TEST_F(CredentialsTool, MakesStationsUnderOneRootWhoseCertificatesCheckAgainstEachOther) {
  MakeKey("root.key", "512", "1");
  MakeKey("area.key", "256", "2");
  MakeKey("a.key", "512", "3");
  MakeKey("b.key", "504", "4");
  const std::string root = "Root CA:Net:" + dir.File("root.key") + ":RSA,SQRMN";
  const std::string area = "Area:Net:" + dir.File("area.key");
  for (const char* station : {"a", "b"}) {
    const std::string key = dir.File(std::string(station) + ".key");
    // The area comes before the root because the order of --issuer runs from the holder's own
    // issuer upwards.
    ASSERT_EQ(Run({"certificate", "--key", key, "--name", station, "--group", "Sales", "--issuer", area, "--issuer",
                   root, "--out", dir.File(std::string(station) + ".cert")}),
              0)
        << err.str();
  }
  const Octets a = ReadFile(dir.File("a.cert"));
  const Octets b = ReadFile(dir.File("b.cert"));
  ASSERT_EQ(SecCertificateLevels(Ref(a)), 2u);
  // Checked in both directions, as each station would check the other's certificate.
  EXPECT_EQ(SecCheckCertificate(Ref(a), Ref(b)), 0u);
  EXPECT_EQ(SecCheckCertificate(Ref(b), Ref(a)), 0u);
  SecCertificateField name;
  ASSERT_TRUE(SecCertificateGetField(Ref(b), SEC_FIELD_HOLDER_NAME, &name));
  EXPECT_EQ(std::string(name.octets, name.octets + name.length), "b");
}

TEST_F(CredentialsTool, KeyFilesAreReadableByTheirOwnerOnly) {
  MakeKey("station.key", "128", "1");
  struct stat info{};
  ASSERT_EQ(::stat(dir.File("station.key").c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The same secret key is enciphered twice and must come back from each file with the
// key-encryption key used for it.
TEST_F(CredentialsTool, EnciphersTheSecretKeyWithTheDefaultOrAGivenKeyEncryptionKey) {
  MakeKey("station.key", "512", "1");
  const Octets secret = ReadFile(dir.File("station.key"));
  ASSERT_EQ(Run({"secret-key", "--key", dir.File("station.key"), "--out", dir.File("default.enc")}), 0) << err.str();
  ASSERT_EQ(Run({"secret-key", "--key", dir.File("station.key"), "--key-encryption-key", "0123456789abcdef", "--out",
                 dir.File("other.enc")}),
            0)
      << err.str();
  const Octets byDefault = ReadFile(dir.File("default.enc"));
  ASSERT_EQ(byDefault.size(), SecEncipheredSecretKeyLength(static_cast<ULONG>(secret.size())));
  // Enciphered data is padded, so the buffer takes the padded length and only the first
  // secret.size() octets are compared.
  Octets deciphered(byDefault.size());
  SecDecipherSecretKey(SEC_KEY_ENCRYPTION_KEY, byDefault.data(), static_cast<ULONG>(secret.size()), deciphered.data());
  EXPECT_EQ(Octets(deciphered.begin(), deciphered.begin() + static_cast<long>(secret.size())), secret);

  // The octets that the hexadecimal text given to --key-encryption-key must turn into.
  const UCHAR other[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const Octets byOther = ReadFile(dir.File("other.enc"));
  SecDecipherSecretKey(other, byOther.data(), static_cast<ULONG>(secret.size()), deciphered.data());
  EXPECT_EQ(Octets(deciphered.begin(), deciphered.begin() + static_cast<long>(secret.size())), secret);
}

// The refusing row is given first and must stay first. Checks without SEC_ACCESS_ROW look at row
// 0, those with it at row 1.
TEST_F(CredentialsTool, WritesAccessListRowsInCommandLineOrder) {
  ASSERT_EQ(Run({"access-list", "--refuse", "group:*", "--accept", "name:ALICE", "--out", dir.File("list")}), 0)
      << err.str();
  const Octets list = ReadFile(dir.File("list"));
  ASSERT_EQ(list.size(), 2 * SEC_ACCESS_ROW);
  // The count of 2 rows, low octet first.
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(list[SEC_ACCESS_VERDICT_OFFSET], SEC_ACCESS_REFUSE);
  EXPECT_EQ(list[SEC_ACCESS_KIND_OFFSET], SEC_ACCESS_BY_GROUP);
  EXPECT_EQ(list[SEC_ACCESS_ROW + SEC_ACCESS_VERDICT_OFFSET], SEC_ACCESS_ACCEPT);
  EXPECT_EQ(list[SEC_ACCESS_ROW + SEC_ACCESS_KIND_OFFSET], SEC_ACCESS_BY_NAME);
  EXPECT_EQ(list[SEC_ACCESS_ROW + SEC_ACCESS_NAME_LENGTH_OFFSET], 5);
  EXPECT_EQ(std::string(list.begin() + SEC_ACCESS_ROW + SEC_ACCESS_NAME_OFFSET,
                        list.begin() + SEC_ACCESS_ROW + SEC_ACCESS_NAME_OFFSET + 5),
            "ALICE");
}

// Leaves out --out, so the registry text arrives on the output stream.
TEST_F(CredentialsTool, PrintsTheStationsRegistryValues) {
  MakeKey("root.key", "512", "1");
  MakeKey("station.key", "512", "2");
  ASSERT_EQ(Run({"certificate", "--key", dir.File("station.key"), "--name", "SN1", "--group", "G", "--issuer",
                 "Root:N:" + dir.File("root.key"), "--out", dir.File("station.cert")}),
            0)
      << err.str();
  ASSERT_EQ(Run({"registry", "--registry-key", "HKEY_LOCAL_MACHINE\\Line1", "--certificate", dir.File("station.cert"),
                 "--key", dir.File("station.key")}),
            0)
      << err.str();
  const std::string text = out.str();
  char length[64];
  std::snprintf(length, sizeof length, "\"SASCertificateLen\"=dword:%08zx\n", ReadFile(dir.File("station.cert")).size());
  // rfind with position 0 matches only at the very start of the text.
  EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Line1]\n", 0), 0u) << text;
  EXPECT_NE(text.find(length), std::string::npos) << text;
  // 0x42 is 66: a 512-bit modulus has two primes of 32 octets, each stored behind one length
  // octet.
  EXPECT_NE(text.find("\"SASEncSecretKeyLen\"=dword:00000042\n"), std::string::npos) << text;
  // 72 enciphered octets and the closing zero.
  const size_t data = text.find("\"SASEncSecretKeyData\"=hex:");
  ASSERT_NE(data, std::string::npos);
  // 73 values have 72 commas between them. The count runs to the end of the text, so this value
  // has to be the last one.
  EXPECT_EQ(std::count(text.begin() + static_cast<long>(data), text.end(), ','), 72);
  EXPECT_EQ(text.substr(text.size() - 4), ",00\n");
}

// Two issuer levels with 512-bit keys make a certificate that the certificate command still
// accepts under its limit of 400 octets, but that is longer than the 299 the registry takes. The
// refusal must therefore come from the registry command.
TEST_F(CredentialsTool, RefusesACertificateTooLongForTheRegistry) {
  MakeKey("root.key", "512", "1");
  MakeKey("area.key", "512", "2");
  MakeKey("station.key", "512", "3");
  ASSERT_EQ(Run({"certificate", "--key", dir.File("station.key"), "--name", "SN1", "--group", "G", "--issuer",
                 "Area:N:" + dir.File("area.key"), "--issuer", "Root:N:" + dir.File("root.key"), "--out",
                 dir.File("station.cert")}),
            0)
      << err.str();
  EXPECT_EQ(Run({"registry", "--registry-key", "K", "--certificate", dir.File("station.cert"), "--key",
                 dir.File("station.key")}),
            1);
  EXPECT_NE(err.str().find("the registry holds 299"), std::string::npos) << err.str();
}

// One faulty command line, the status it must end with and a piece of the message it must print.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* message;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const UsageCase& row, std::ostream* os) { *os << row.name; }

// Status 2 marks a badly worded command line, status 1 a well-formed one whose file or value is
// refused. So "5x" bits give 2 and 1024 bits give 1. BadIssuer ends in 1 because the missing key
// file k is met before the issuer is parsed, while BadKeyEncryptionKey fails before k is opened.
// The long access name has 19 letters, one over the limit.
const UsageCase kUsageCases[] = {
    {"NoCommand", {}, 2, "no command"},
    {"UnknownCommand", {"sign"}, 2, "unknown command sign"},
    {"UnknownOption", {"key", "--size", "512"}, 2, "unknown option --size"},
    {"MissingValue", {"key", "--bits"}, 2, "--bits needs a value"},
    {"MissingOption", {"key", "--bits", "512"}, 2, "missing --out"},
    {"BitsNotANumber", {"key", "--bits", "5x", "--out", "k"}, 2, "--bits is not a number: 5x"},
    {"BitsOutOfRange", {"key", "--bits", "1024", "--out", "k"}, 1, "a modulus of 1024 bits"},
    {"MissingKeyFile", {"secret-key", "--key", "/nonexistent/k", "--out", "k"}, 1, "/nonexistent/k: No such file"},
    {"BadKeyEncryptionKey",
     {"secret-key", "--key", "k", "--key-encryption-key", "0123", "--out", "x"},
     2,
     "takes 16 hexadecimal digits"},
    {"BadIssuer", {"certificate", "--key", "k", "--issuer", "a:b", "--out", "x"}, 1, "k: No such file"},
    {"BadAccessRow", {"access-list", "--accept", "holder:X", "--out", "x"}, 2, "takes name:TEXT or group:TEXT"},
    {"AccessNameTooLong", {"access-list", "--accept", "name:ABCDEFGHIJKLMNOPQRS", "--out", "x"}, 1, "1 to 18 octets"},
};

// The fixture is already a Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class CredentialsToolUsage : public CredentialsTool, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CredentialsToolUsage, ExplainsWhatIsWrongWithTheCommandLine) {
  EXPECT_EQ(Run(GetParam().args), GetParam().exitCode);
  EXPECT_NE(err.str().find(GetParam().message), std::string::npos) << err.str();
}

INSTANTIATE_TEST_SUITE_P(Cases, CredentialsToolUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Help that was asked for is a success and goes to the output stream, whereas the usage text after
// an error goes to the error stream.
TEST_F(CredentialsTool, HelpGoesToStandardOutput) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.str().find("usage: make-credentials"), std::string::npos);
}

}  // namespace
