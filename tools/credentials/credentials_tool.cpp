/*
 * Turns one command line into one result: a key pair, a certificate, an enciphered secret key, an
 * access list or registry text. RunCredentialsTool takes off an optional --seed, picks the command
 * and has ParseOptions check the remaining words against the names that command allows. The
 * command's function then fetches its values through One, OneOr and All, reads the files they
 * name, calls a builder and writes what it returns. Failures travel up as exceptions, and
 * RunCredentialsTool turns the two kinds it knows into a message and an exit status.
 */
#include "credentials_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "access_list_builder.h"
#include "certificate_builder.h"
#include "credentials_error.h"
#include "ntctl/random_source.h"
#include "sec_key_encryption.h"
#include "station_registry.h"

namespace credentials {
namespace {

constexpr const char* kUsage =
    "usage: make-credentials [--seed N] COMMAND OPTIONS\n"
    "  key --bits N --out FILE\n"
    "      a key pair (modulus of N bits, 64 to 512), stored as its secret key\n"
    "      {length, p, length, q}, readable by its owner only\n"
    "  certificate --key FILE --name TEXT --group TEXT [--holder-field TEXT]\n"
    "              --issuer NAME:GROUP:KEYFILE[:ALGORITHM]... --out FILE\n"
    "      a certificate for the key's holder; issuers from the holder's own\n"
    "      (level 0) to the root; ALGORITHM defaults to \"RSA,MD4\" (after its\n"
    "      comma \"MD4\" selects MD4, anything else SQRMN)\n"
    "  secret-key --key FILE --out FILE [--key-encryption-key HEX]\n"
    "      the secret key enciphered for the registry\n"
    "  access-list [--accept|--refuse name:TEXT|group:TEXT]... --out FILE\n"
    "      an access list, rows in the order given; TEXT \"*\" matches all\n"
    "  registry --registry-key KEY --certificate FILE --key FILE\n"
    "           [--key-encryption-key HEX] [--out FILE]\n"
    "      the SASCertificate* and SASEncSecretKey* values as a REGEDIT4 file\n"
    "--seed makes the random source repeat itself (for tests only).\n";

// Kept apart from CredentialsError because it ends in status 2 with the usage text, while a
// refused file or value ends in status 1 without it.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options of one command in command-line order (access-list rows keep it).
using Options = std::vector<std::pair<std::string, std::string>>;

// Every option takes exactly one value, and the next word is taken as that value even if it begins
// with dashes. "--bits 512 --out k" gives two pairs. Repeats are kept; One refuses them where a
// single value is wanted.
Options ParseOptions(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end,
                     std::initializer_list<const char*> allowed) {
  Options options;
  for (auto it = begin; it != end; ++it) {
    const std::string& name = *it;
    bool known = false;
    for (const char* option : allowed) known = known || name == option;
    if (!known) throw UsageError("unknown option " + name);
    // Checked before the iterator moves on, since the last word has nothing behind it to read.
    if (std::next(it) == end) throw UsageError(name + " needs a value");
    options.emplace_back(name, *++it);
  }
  return options;
}

std::vector<std::string> All(const Options& options, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [option, value] : options) {
    if (option == name) values.push_back(value);
  }
  return values;
}

bool Has(const Options& options, const std::string& name) { return !All(options, name).empty(); }

std::string One(const Options& options, const std::string& name) {
  const std::vector<std::string> values = All(options, name);
  if (values.empty()) throw UsageError("missing " + name);
  if (values.size() > 1) throw UsageError(name + " given twice");
  return values.front();
}

// An option given twice is still refused, because One does the fetching; the fallback serves only
// when it is absent.
std::string OneOr(const Options& options, const std::string& name, const std::string& otherwise) {
  return Has(options, name) ? One(options, name) : otherwise;
}

Octets ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw CredentialsError(path + ": " + std::strerror(errno));
  return Octets(std::istreambuf_iterator<char>(file), {});
}

// Creates or replaces the file and leaves it with exactly the given mode. A write that takes fewer
// octets than asked counts as a failure.
void WriteFile(const std::string& path, const void* data, size_t size, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) throw CredentialsError(path + ": " + std::strerror(errno));
  // The mode passed to open is cut by the umask and ignored for a file that already exists, so it
  // is set again here, before any content is written. A secret key thus never lands in a file that
  // still has wider permissions.
  const bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, data, size) == static_cast<ssize_t>(size);
  // Saved because close may change errno.
  const int error = errno;
  ::close(fd);
  if (!ok) throw CredentialsError(path + ": " + std::strerror(error));
}

void WriteFile(const std::string& path, const Octets& octets) { WriteFile(path, octets.data(), octets.size(), 0644); }

// stoul stops at the first character that is not a digit, so the number of characters used is
// compared with the whole length. For "5x" it is 1 of 2, and the text is refused.
unsigned Number(const std::string& text, const std::string& what) {
  size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // Empty text makes stoul throw, which leaves 0 used of 0, so it needs its own test.
  if (used != text.size() || text.empty()) throw UsageError(what + " is not a number: " + text);
  return static_cast<unsigned>(value);
}

KeyEncryptionKey ParseKeyEncryptionKey(const Options& options) {
  KeyEncryptionKey key;
  // The built-in key is filled in first and returned as it is when the option is absent.
  std::copy(SEC_KEY_ENCRYPTION_KEY, SEC_KEY_ENCRYPTION_KEY + key.size(), key.begin());
  if (!Has(options, "--key-encryption-key")) return key;
  const std::string hex = One(options, "--key-encryption-key");
  // The characters are tested beforehand because stoul would accept a sign, a space or a 0x prefix
  // within a pair.
  if (hex.size() != 16 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw UsageError("--key-encryption-key takes 16 hexadecimal digits");
  }
  // Two digits make one octet, first pair first: "0123456789abcdef" starts with 0x01, 0x23.
  for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return key;
}

Octets Text(const std::string& text) { return Octets(text.begin(), text.end()); }

// Gives one part more than there are separators, empty ones included: "a:b" gives two parts,
// "a::b" three with an empty middle, and empty text a single empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The file holds the secret key unenciphered, hence mode 0600, where the other commands write
// 0644.
void MakeKey(const Options& options) {
  const KeyPair key = MakeKeyPair(Number(One(options, "--bits"), "--bits"));
  const Octets secret = key.SecretKey();
  WriteFile(One(options, "--out"), secret.data(), secret.size(), 0600);
}

void MakeCertificateFile(const Options& options) {
  // The holder's key is read before the issuers are looked at, so a missing key file is reported
  // ahead of a malformed --issuer.
  const KeyPair holderKey = ParseSecretKey(ReadFile(One(options, "--key")));
  const Holder holder{Text(OneOr(options, "--holder-field", "")), Text(One(options, "--name")),
                      Text(One(options, "--group")), holderKey.Modulus()};
  std::vector<IssuerLevel> levels;
  // Command-line order becomes level order, so the holder's own issuer must be given first and the
  // root last.
  for (const std::string& issuer : All(options, "--issuer")) {
    // The algorithm text keeps its own comma, so the fields part at colons.
    const std::vector<std::string> parts = Split(issuer, ':');
    if (parts.size() < 3 || parts.size() > 4) throw UsageError("--issuer takes NAME:GROUP:KEYFILE[:ALGORITHM]");
    // "Root CA:Net:root.key:RSA,SQRMN" gives four parts and keeps its algorithm; with three parts
    // the default applies. A key file path cannot contain a colon.
    levels.push_back({Text(parts[0]), Text(parts[1]), ParseSecretKey(ReadFile(parts[2])),
                      parts.size() == 4 ? parts[3] : "RSA,MD4"});
  }
  // Caught here so that it counts as a usage error; MakeCertificate would refuse an empty list
  // with a CredentialsError.
  if (levels.empty()) throw UsageError("a certificate needs at least one --issuer");
  WriteFile(One(options, "--out"), MakeCertificate(holder, levels));
}

void MakeSecretKeyFile(const Options& options) {
  // Parsed before any file is read, so a malformed key-encryption key is reported even if the key
  // file does not exist.
  const KeyEncryptionKey keyEncryptionKey = ParseKeyEncryptionKey(options);
  const std::string out = One(options, "--out");
  WriteFile(out, EncipherStationSecretKey(ParseSecretKey(ReadFile(One(options, "--key"))), keyEncryptionKey));
}

void MakeAccessListFile(const Options& options) {
  std::vector<AccessRule> rules;
  // Walks the options themselves, since fetching --accept and --refuse separately through All
  // would lose the order between them.
  for (const auto& [name, value] : options) {
    if (name != "--accept" && name != "--refuse") continue;
    const size_t colon = value.find(':');
    // Without a colon the position is npos and kind becomes the whole value; the next test refuses
    // that case before colon + 1 is used.
    const std::string kind = value.substr(0, colon);
    if (colon == std::string::npos || (kind != "name" && kind != "group")) {
      throw UsageError(name + " takes name:TEXT or group:TEXT");
    }
    // Only the first colon separates, so the text after it may contain more.
    rules.push_back({name == "--accept", kind == "group", value.substr(colon + 1)});
  }
  WriteFile(One(options, "--out"), MakeAccessList(rules));
}

void MakeRegistryFile(const Options& options, std::ostream& out) {
  const KeyEncryptionKey keyEncryptionKey = ParseKeyEncryptionKey(options);
  const std::string registryKey = One(options, "--registry-key");
  // The text is complete before anything is written, so a refused certificate or key leaves no
  // partial output.
  const std::string text = StationRegistryValues(registryKey, ReadFile(One(options, "--certificate")),
                                                 ParseSecretKey(ReadFile(One(options, "--key"))), keyEncryptionKey);
  if (!Has(options, "--out")) {
    out << text;
  } else {
    WriteFile(One(options, "--out"), text.data(), text.size(), 0644);
  }
}

}  // namespace

// Takes --help and --seed only ahead of the command; behind it they would go to ParseOptions and
// be refused as unknown.
int RunCredentialsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    auto it = args.begin();
    if (it != args.end() && (*it == "--help" || *it == "-h")) {
      out << kUsage;
      return 0;
    }
    if (it != args.end() && *it == "--seed") {
      if (std::next(it) == args.end()) throw UsageError("--seed needs a value");
      // Seeded before the command runs, so that the random numbers a key is made from repeat.
      ntctl::SeedRandomSource(Number(*std::next(it), "--seed"));
      it += 2;
    }
    if (it == args.end()) throw UsageError("no command");
    // Leaves the iterator on the first word after the command, where its options begin.
    const std::string command = *it++;
    if (command == "key") {
      MakeKey(ParseOptions(it, args.end(), {"--bits", "--out"}));
    } else if (command == "certificate") {
      MakeCertificateFile(
          ParseOptions(it, args.end(), {"--key", "--name", "--group", "--holder-field", "--issuer", "--out"}));
    } else if (command == "secret-key") {
      MakeSecretKeyFile(ParseOptions(it, args.end(), {"--key", "--out", "--key-encryption-key"}));
    } else if (command == "access-list") {
      MakeAccessListFile(ParseOptions(it, args.end(), {"--accept", "--refuse", "--out"}));
    } else if (command == "registry") {
      MakeRegistryFile(ParseOptions(it, args.end(),
                                    {"--registry-key", "--certificate", "--key", "--key-encryption-key", "--out"}),
                       out);
    } else {
      throw UsageError("unknown command " + command);
    }
    return 0;
  } catch (const UsageError& error) {
    err << "make-credentials: " << error.what() << "\n" << kUsage;
    return 2;
  } catch (const CredentialsError& error) {
    err << "make-credentials: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace credentials
