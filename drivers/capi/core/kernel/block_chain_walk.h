// Reads a block chain back for the tests: every header from the first to
// the end marker, checked for consistent links on the way.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "block_chain.h"

struct ChainEntry {
  ULONG tag;
  ULONG length;
  bool operator==(const ChainEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ChainEntry& e) {
  return out << "{0x" << std::hex << e.tag << std::dec << ", " << e.length << "}";
}

inline std::vector<ChainEntry> WalkChain(const void* first, ULONG endTag) {
  std::vector<ChainEntry> chain;
  const auto* bytes = static_cast<const UCHAR*>(first);
  ULONG previousLength = 0;
  for (;;) {
    const auto* header = reinterpret_cast<const SubBlockHeader*>(bytes);
    EXPECT_EQ(header->previousLength, previousLength) << "back link of block " << chain.size();
    chain.push_back({header->tag, header->length});
    if (header->tag == endTag || header->length == 0 || chain.size() > 10000) {
      return chain;
    }
    previousLength = header->length;
    bytes += header->length;
  }
}
