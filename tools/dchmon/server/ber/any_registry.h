// The ANY table: the type of an operation's argument, result or error
// value, found by a key made from the operation's value. Entries are kept
// by a 32-bit hash of their key in 256-slot tables that split a slot into
// a nested table, by the hash's next octet, when two hashes meet there.
// Only hashes are compared: two keys with one hash count as one key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "ber_buf.h"

namespace dchmon {

struct AsnType;

struct AnyTypeEntry {
  std::span<const std::uint8_t> oid;
  std::int32_t intKey = 0;
  std::uint32_t valueSize = 0;
  // How the value decodes; nothing for a key without a decoder.
  const AsnType* type = nullptr;
};

struct AnyValue {
  const AnyTypeEntry* entry = nullptr;
  void* value = nullptr;
};

std::uint32_t KeyHash(std::span<const std::uint8_t> octets);

class HashTable {
 public:
  static constexpr std::size_t SLOTS = 256;

  // An element already stored under an equal hash stays; the new one is
  // dropped.
  void Insert(const AnyTypeEntry* element, std::uint32_t hash);
  const AnyTypeEntry* Lookup(std::uint32_t hash) const;
  // Nested tables below this one, for tests of the splits.
  std::size_t Depth() const;

 private:
  struct Node {
    bool leaf = true;
    std::uint32_t hash = 0;
    const AnyTypeEntry* element = nullptr;
    std::unique_ptr<HashTable> nested;
  };
  std::array<std::unique_ptr<Node>, SLOTS> slots_;
};

void RegisterAnyByInt(std::int32_t key, std::uint32_t valueSize, const AsnType* type);
void RegisterAnyByOid(std::span<const std::uint8_t> oid, std::uint32_t valueSize, const AsnType* type);
void AnyTypeByInt(AnyValue& value, std::int32_t key);
void AnyTypeByOid(AnyValue& value, std::span<const std::uint8_t> oid);
// Allocates the value and decodes it; a key without a decoder ends the
// decoding ("ERROR - ANY Decode routine is NULL", code -44).
void BDecAnyValue(BerBuf& buffer, AnyValue& value, std::uint32_t& counter);

// The key of an integer: its four octets in memory order, least
// significant first.
std::uint32_t IntKeyHash(std::int32_t key);

}  // namespace dchmon
