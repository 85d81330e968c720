// Key pairs drawn from a seeded random source, for tests: every run makes
// the same keys, and each is made once per process.
#pragma once

#include <map>
#include <utility>

#include "key_pair.h"
#include "ntctl/random_source.h"

namespace credentials {

inline const KeyPair& SeededKeyPair(unsigned seed, unsigned bits) {
  static std::map<std::pair<unsigned, unsigned>, KeyPair> made;
  auto found = made.find({seed, bits});
  if (found == made.end()) {
    ntctl::SeedRandomSource(seed * 1000 + bits);
    found = made.emplace(std::make_pair(seed, bits), MakeKeyPair(bits)).first;
    ntctl::UseSystemRandomSource();
  }
  return found->second;
}

}  // namespace credentials
