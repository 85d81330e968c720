// Test support: OpenSSL as the independent reference, with its legacy
// provider loaded for DES and MD4. Only tests include this.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace reference {

using Octets = std::vector<std::uint8_t>;

// Unloaded at exit, so the leak checker sees nothing left behind.
struct Providers {
  // The default provider is loaded by name as well, because OpenSSL stops loading it on its own
  // once another provider has been loaded explicitly.
  Providers() : legacy(OSSL_PROVIDER_load(nullptr, "legacy")), fallback(OSSL_PROVIDER_load(nullptr, "default")) {}
  ~Providers() {
    if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
    if (fallback != nullptr) OSSL_PROVIDER_unload(fallback);
  }
  OSSL_PROVIDER* legacy;
  OSSL_PROVIDER* fallback;
};

inline void LoadProviders() {
  static const Providers providers;
  // A failed ASSERT leaves only this function. The caller goes on, and its own fetch and check
  // then report the failure.
  ASSERT_TRUE(providers.legacy != nullptr && providers.fallback != nullptr) << "OpenSSL's legacy provider is missing";
}

// One-shot cipher without padding ("DES-ECB", "DES-CBC", "DES-CFB8").
inline Octets Cipher(const char* name, const Octets& key, const Octets& iv, const Octets& in, bool encipher) {
  LoadProviders();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // An update may write up to one block more than it was given, hence the spare 16 octets.
  Octets out(in.size() + 16);
  int written = 0;
  int last = 0;
  // The chain stops at the first failure, so a null cipher is never used. An empty iv is passed as
  // null, as ECB needs none. With padding off, block modes take whole blocks only: 12 octets fail
  // under DES-CBC in the final step.
  const bool ok = cipher != nullptr &&
                  EVP_CipherInit_ex2(context, cipher, key.data(), iv.empty() ? nullptr : iv.data(), encipher ? 1 : 0,
                                     nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                  EVP_CipherUpdate(context, out.data(), &written, in.data(), static_cast<int>(in.size())) == 1 &&
                  EVP_CipherFinal_ex(context, out.data() + written, &last) == 1;
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(cipher);
  EXPECT_TRUE(ok) << "OpenSSL refused " << name;
  // Cuts the spare room off, leaving what the update and the final step wrote.
  out.resize(static_cast<size_t>(written + last));
  return out;
}

inline Octets Md4(const Octets& in) {
  LoadProviders();
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD4", nullptr);
  Octets out(16);
  unsigned int length = 0;
  const bool ok = md != nullptr && EVP_Digest(in.data(), in.size(), out.data(), &length, md, nullptr) == 1;
  EVP_MD_free(md);
  EXPECT_TRUE(ok) << "OpenSSL refused MD4";
  return out;
}

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Reads the octets as an unsigned big-endian number; the returned pointer owns it.
inline Bn BnFromOctets(const Octets& octets) {
  return Bn(BN_bin2bn(octets.data(), static_cast<int>(octets.size()), nullptr));
}

// Gives the shortest big-endian form, so leading zeros are lost: 00 01 02 read by BnFromOctets is
// 258 and comes back as 01 02, and zero comes back empty. Fixed-width values need padding by the
// caller.
inline Octets BnToOctets(const BIGNUM* bn) {
  Octets out(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}

inline Bn NewBn() { return Bn(BN_new()); }

struct BnCtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
inline BnCtx NewBnCtx() { return BnCtx(BN_CTX_new()); }

}  // namespace reference
