/*
 * Pins the hash values of keys and the way HashTable splits slots. The table tests insert chosen
 * hashes directly instead of going through the registration functions, so they leave the shared
 * tables untouched.
 */
#include "any_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace dchmon {
namespace {

TEST(KeyHash, TakesOctetsAsSignedNumbers) {
  EXPECT_EQ(KeyHash({}), 0u);
  const std::uint8_t one[] = {0x01};
  EXPECT_EQ(KeyHash(one), 1u);
  const std::uint8_t two[] = {0x01, 0x02};
  EXPECT_EQ(KeyHash(two), 2u + 65587u);
  const std::uint8_t negative[] = {0xFF};
  EXPECT_EQ(KeyHash(negative), 0xFFFFFFFFu);
  // 0x82 counts as -126, and the negative product wraps modulo 2^32.
  const std::uint8_t mixed[] = {0x82, 0x67};
  EXPECT_EQ(KeyHash(mixed), static_cast<std::uint32_t>(0x67 + 65587 * -126));
}

TEST(KeyHash, IntegerKeysHashTheirOctetsLeastSignificantFirst) {
  const std::uint8_t octets[] = {0x21, 0x00, 0x00, 0x00};
  EXPECT_EQ(IntKeyHash(33), KeyHash(octets));
}

TEST(HashTable, FindsEveryElementAfterSplitsOfSharedLowOctetsAndTopBitHashes) {
  const std::vector<std::uint32_t> hashes{0x00000012, 0x00000112, 0x00010112, 0x01010112,
                                          0x80000012, 0xFFFFFF12, 0xFF000012, 0x7F7F7F12, 0x00000034};
  std::vector<AnyTypeEntry> entries(hashes.size());
  HashTable table;
  for (std::size_t i = 0; i < hashes.size(); ++i) table.Insert(&entries[i], hashes[i]);
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(table.Lookup(hashes[i]), &entries[i]) << std::hex << hashes[i];
  }
  // 0x00010112 and 0x01010112 share their three lower octets, so they part only in the third
  // nested table.
  EXPECT_EQ(table.Depth(), 3u);
  // Ends at the leaf of 0x00000112 with an unequal remaining hash; 0x56 below meets an empty slot.
  EXPECT_EQ(table.Lookup(0x02000112), nullptr);
  EXPECT_EQ(table.Lookup(0x00000056), nullptr);
}

TEST(HashTable, AnEqualHashKeepsTheFirstElement) {
  AnyTypeEntry first;
  AnyTypeEntry second;
  HashTable table;
  table.Insert(&first, 0x1234);
  table.Insert(&second, 0x1234);
  // The second insert is dropped without a sign to the caller.
  EXPECT_EQ(table.Lookup(0x1234), &first);
}

}  // namespace
}  // namespace dchmon
