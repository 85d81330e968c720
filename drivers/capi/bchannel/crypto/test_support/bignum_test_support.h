// Test support: random operands, and our big numbers to and from octets.
#pragma once

#include <gtest/gtest.h>

#include <random>

#include "openssl_reference.h"
#include "sec_bignum.h"

namespace cryptotest {

using reference::Octets;

inline Octets RandomOctets(std::mt19937& random, size_t length) {
  Octets out(length);
  for (auto& octet : out) octet = static_cast<std::uint8_t>(random());
  return out;
}

inline SecBigNum Num(const Octets& octets) {
  SecBigNum n;
  EXPECT_TRUE(SecBigNumFromOctets(&n, octets.data(), static_cast<ULONG>(octets.size())));
  return n;
}

// The shortest form, left-padded with zeros to `minimum` octets.
inline Octets OctetsOf(const SecBigNum& n, ULONG minimum = 0) {
  Octets out(SEC_BIGNUM_WORDS * 4);
  ULONG written = 0;
  EXPECT_TRUE(SecBigNumToOctets(n, out.data(), static_cast<ULONG>(out.size()), minimum, &written));
  out.resize(written);
  return out;
}

}  // namespace cryptotest
