// The security layer's ciphers and its RSA private operation next to
// OpenSSL's (libcrypto, legacy provider for DES) on the same machine in the
// same run; the summary at the end gives each as a ratio. OpenSSL has no
// 8-bit output feedback, so DES-OFB8 stands alone.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sec_cipher.h"
#include "sec_rsa.h"

namespace {

// Measures encryption of one fixed frame and one RSA private operation, once through the security
// layer and once through libcrypto, with the same key and input on both sides. Each benchmark does
// its key set-up before its loop, so the loop's rate covers the operation alone. The rates reach
// the reporter as counters, and it pairs them by the name in front of the slash. The providers
// must be loaded before any benchmark runs, and the table can be printed once all have run. The
// frame size must stay a multiple of DES's 8-octet block: 2048 octets are 256 blocks.
constexpr size_t kFrame = 2048;
const std::vector<UCHAR> kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

void OursCipher(benchmark::State& state, UCHAR mode) {
  std::vector<UCHAR> in(kFrame, 0xA5);
  std::vector<UCHAR> out(kFrame);
  SecCipher cipher;
  // A refused mode ends the benchmark before its loop, so it leaves no rate for the summary.
  if (!SecCipherStartEncipher(mode, kKey.data(), &cipher)) {
    state.SkipWithError("the cipher refused its mode");
    return;
  }
  for (auto _ : state) {
    if (!SecEncipher(in.data(), kFrame, out.data(), &cipher)) {
      state.SkipWithError("SecEncipher failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrame));
}

void OpenSslCipher(benchmark::State& state, const char* name) {
  std::vector<UCHAR> in(kFrame, 0xA5);
  // The 16 spare octets leave room for a block beyond the input, as EVP's update may write more
  // than it was given when it holds data back.
  std::vector<UCHAR> out(kFrame + 16);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // The fetch is tested first, so a missing cipher never reaches the init; both frees below accept
  // null. ECB ignores the initial vector passed here.
  if (cipher == nullptr ||
      EVP_EncryptInit_ex2(context, cipher, kKey.data(), SEC_INITIAL_VECTOR, nullptr) != 1) {
    state.SkipWithError("OpenSSL refused the cipher");
  } else {
    // Without padding, whole blocks come out in the same update that took them in, which the
    // length check in the loop relies on.
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
      int written = 0;
      if (EVP_EncryptUpdate(context, out.data(), &written, in.data(), kFrame) != 1 ||
          written != static_cast<int>(kFrame)) {
        state.SkipWithError("EVP_EncryptUpdate failed");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrame));
  }
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(cipher);
}

// Gives a key number as big-endian octets without leading zeros. The null pointer makes OpenSSL
// allocate the BIGNUM, so it has to be freed here.
std::vector<UCHAR> Param(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  std::vector<UCHAR> out(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

// One key for both sides: made by OpenSSL, as `openssl genrsa 512` would.
EVP_PKEY* RsaKey() {
  // Generated on the first call, which the RSA benchmarks make ahead of their loops. Callers
  // borrow the pointer; main frees it, and nothing may call this afterwards.
  static EVP_PKEY* key = EVP_RSA_gen(512);
  return key;
}

// The raw operation needs a number below the modulus. A 512-bit modulus has its top bit set, so
// its first octet is at least 0x80 and a leading 0x01 keeps the input smaller at the full 64
// octets.
std::vector<UCHAR> Input(const std::vector<UCHAR>& modulus) {
  std::vector<UCHAR> x(modulus.size(), 0x5C);
  x[0] = 0x01;
  return x;
}

void OursRsaPrivate(benchmark::State& state) {
  const std::vector<UCHAR> p = Param(RsaKey(), OSSL_PKEY_PARAM_RSA_FACTOR1);
  const std::vector<UCHAR> q = Param(RsaKey(), OSSL_PKEY_PARAM_RSA_FACTOR2);
  // Each prime follows an octet with its length. Two 32-octet primes give 1 + 32 + 1 + 32 = 66
  // octets.
  std::vector<UCHAR> secret{static_cast<UCHAR>(p.size())};
  secret.insert(secret.end(), p.begin(), p.end());
  secret.push_back(static_cast<UCHAR>(q.size()));
  secret.insert(secret.end(), q.begin(), q.end());
  const std::vector<UCHAR> x = Input(Param(RsaKey(), OSSL_PKEY_PARAM_RSA_N));
  SecBigNum number;
  SecBigNumFromOctets(&number, x.data(), static_cast<ULONG>(x.size()));
  // The key points into the vector's storage, so the vector must stay alive and unchanged during
  // the loop.
  const SecSecretKey key{static_cast<ULONG>(secret.size()), secret.data()};
  for (auto _ : state) {
    SecBigNum result;
    if (!SecRsaPrivate(key, number, &result)) {
      state.SkipWithError("SecRsaPrivate failed");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void OpenSslRsaPrivate(benchmark::State& state) {
  const std::vector<UCHAR> x = Input(Param(RsaKey(), OSSL_PKEY_PARAM_RSA_N));
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, RsaKey(), nullptr);
  if (EVP_PKEY_decrypt_init(context) != 1 || EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) != 1) {
    state.SkipWithError("OpenSSL refused the raw private operation");
  } else {
    std::vector<UCHAR> out(64);
    for (auto _ : state) {
      // The length is the buffer's size going in and the result's size coming out, so it is set
      // anew for each call.
      size_t length = out.size();
      if (EVP_PKEY_decrypt(context, out.data(), &length, x.data(), x.size()) != 1) {
        state.SkipWithError("EVP_PKEY_decrypt failed");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
  }
  EVP_PKEY_CTX_free(context);
}

// Keeps each benchmark's rate so the summary can set ours against OpenSSL's.
// With --benchmark_repetitions a benchmark reports each repetition under
// ".../repeats:N" and then its aggregates (mean, median, stddev, cv): the
// summary takes the mean, or the repetitions' own average where only they
// were reported, and never a deviation as a rate.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      // Only the mean passes among the aggregates; single runs go on to be summed.
      if (run.run_type == Run::RT_Aggregate && !mean) continue;
      for (const char* counter : {"bytes_per_second", "items_per_second"}) {
        const auto found = run.counters.find(counter);
        if (found == run.counters.end()) continue;
        // The entry is created after a counter was found, so it holds a mean or at least one run
        // and the average never divides by zero.
        Rate& rate = rates[run.run_name.function_name];
        if (mean) {
          rate.mean = found->second.value;
        } else {
          rate.sum += found->second.value;
          ++rate.runs;
        }
      }
    }
  }
  void PrintRatios() const {
    std::printf("\n%-18s %16s %16s %10s\n", "operation", "ours", "OpenSSL", "ours/OpenSSL");
    for (const auto& [name, rate] : rates) {
      const std::string operation = name.substr(0, name.find('/'));
      // The rows are led by our side: "DES-ECB/ours" gives "DES-ECB" and looks up
      // "DES-ECB/OpenSSL", while the OpenSSL entries themselves are passed over.
      if (name != operation + "/ours") continue;
      const auto openSsl = rates.find(operation + "/OpenSSL");
      const char* unit = operation.rfind("RSA", 0) == 0 ? "ops/s" : "MB/s";
      // Bytes per second become megabytes: 250,000,000 prints as 250.0. The ratio uses the
      // unscaled rates, and above 1 means ours is faster.
      const double scale = operation.rfind("RSA", 0) == 0 ? 1.0 : 1e-6;
      if (openSsl == rates.end()) {
        std::printf("%-18s %10.1f %-5s %16s %10s\n", operation.c_str(), rate.Value() * scale, unit, "(none)", "-");
      } else {
        std::printf("%-18s %10.1f %-5s %10.1f %-5s %10.3f\n", operation.c_str(), rate.Value() * scale, unit,
                    openSsl->second.Value() * scale, unit, rate.Value() / openSsl->second.Value());
      }
    }
  }

 private:
  struct Rate {
    double sum = 0;
    int runs = 0;
    std::optional<double> mean;
    // A reported mean wins over the sum; without one, runs of 100, 110 and 120 give 330 / 3 = 110.
    double Value() const { return mean ? *mean : sum / runs; }
  };
  // Keyed by the benchmark's own name, without the repetitions' suffix.
  std::map<std::string, Rate> rates;
};

}  // namespace

int main(int argc, char** argv) {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading a provider explicitly stops OpenSSL from loading the default one by itself, and the
  // RSA operations need it.
  OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
  if (legacy == nullptr || fallback == nullptr) {
    std::fprintf(stderr, "crypto_bench: OpenSSL's legacy provider is missing\n");
    return 1;
  }
  benchmark::RegisterBenchmark("DES-ECB/ours", OursCipher, SEC_MODE_ECB);
  benchmark::RegisterBenchmark("DES-ECB/OpenSSL", OpenSslCipher, "DES-ECB");
  benchmark::RegisterBenchmark("DES-CBC/ours", OursCipher, SEC_MODE_CBC);
  benchmark::RegisterBenchmark("DES-CBC/OpenSSL", OpenSslCipher, "DES-CBC");
  benchmark::RegisterBenchmark("DES-CFB8/ours", OursCipher, SEC_MODE_CFB8);
  benchmark::RegisterBenchmark("DES-CFB8/OpenSSL", OpenSslCipher, "DES-CFB8");
  benchmark::RegisterBenchmark("DES-OFB8/ours", OursCipher, SEC_MODE_OFB8);
  benchmark::RegisterBenchmark("RSA-512-private/ours", OursRsaPrivate);
  benchmark::RegisterBenchmark("RSA-512-private/OpenSSL", OpenSslRsaPrivate);
  // Takes the library's own flags out of the arguments, so it must come before the run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  // The key goes before the providers that implement it are unloaded. If a filter left out the RSA
  // benchmarks, this call generates the key just to free it.
  EVP_PKEY_free(RsaKey());
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(fallback);
  return 0;
}
