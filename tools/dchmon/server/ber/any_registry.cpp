/*
 * Maps integer and OID keys to the type that decodes an ANY value. Registration stores an entry
 * and files its address under the key's hash, in one table for integers and another for OIDs.
 * Decoding takes two steps: AnyTypeByInt or AnyTypeByOid puts the entry found into the AnyValue,
 * then BDecAnyValue allocates and decodes by it.
 */
#include "any_registry.h"

#include <algorithm>
#include <deque>

#include "asn_schema.h"
#include "decode_abort.h"
#include "scratch_pool.h"

namespace dchmon {
namespace {

constexpr std::uint32_t HASH_FACTOR = 65587;

struct Registry {
  // A deque because push_back leaves existing elements where they are; the table holds pointers to
  // them, which a growing vector would invalidate.
  std::deque<AnyTypeEntry> entries;
  std::unique_ptr<HashTable> table;

  void Register(const AnyTypeEntry& entry, std::uint32_t hash) {
    if (!table) table = std::make_unique<HashTable>();
    entries.push_back(entry);
    table->Insert(&entries.back(), hash);
  }
  const AnyTypeEntry* Find(std::uint32_t hash) const { return table ? table->Lookup(hash) : nullptr; }
};

Registry anyIntTable;
Registry anyOidTable;

}  // namespace

std::uint32_t KeyHash(std::span<const std::uint8_t> octets) {
  std::uint32_t hash = 0;
  for (const std::uint8_t octet : octets) {
    // Octets from 0x80 up count as negative, and the sum wraps modulo 2^32: 0xFF alone hashes to
    // 0xFFFFFFFF, and 01 02 to 2 + 65587.
    hash = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(octet))) + HASH_FACTOR * hash;
  }
  return hash;
}

std::uint32_t IntKeyHash(std::int32_t key) {
  const auto bits = static_cast<std::uint32_t>(key);
  const std::uint8_t octets[] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  return KeyHash(octets);
}

void HashTable::Insert(const AnyTypeEntry* element, std::uint32_t hash) {
  std::unique_ptr<Node>& slot = slots_[hash % SLOTS];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->hash = hash;
    slot->element = element;
    return;
  }
  // A leaf meeting a different hash moves down a level, both hashes losing the octet they share:
  // 0x12 and 0x112 meet in slot 0x12 and part below as 0 and 1. Unequal 32-bit hashes differ in
  // some octet, so three nested levels are enough.
  if (slot->leaf) {
    if (slot->hash == hash) return;
    slot->nested = std::make_unique<HashTable>();
    slot->nested->Insert(slot->element, slot->hash >> 8);
    slot->leaf = false;
    slot->element = nullptr;
  }
  slot->nested->Insert(element, hash >> 8);
}

const AnyTypeEntry* HashTable::Lookup(std::uint32_t hash) const {
  const std::unique_ptr<Node>& slot = slots_[hash % SLOTS];
  if (!slot) return nullptr;
  if (!slot->leaf) return slot->nested->Lookup(hash >> 8);
  // The path has matched only the lower octets; comparing the rest rejects a hash that merely ends
  // in the same slot.
  return slot->hash == hash ? slot->element : nullptr;
}

std::size_t HashTable::Depth() const {
  std::size_t deepest = 0;
  for (const std::unique_ptr<Node>& slot : slots_) {
    if (slot && !slot->leaf) deepest = std::max(deepest, 1 + slot->nested->Depth());
  }
  return deepest;
}

void RegisterAnyByInt(std::int32_t key, std::uint32_t valueSize, const AsnType* type) {
  anyIntTable.Register(AnyTypeEntry{{}, key, valueSize, type}, IntKeyHash(key));
}

// The entry keeps a view of the OID, not a copy, so the octets must outlive the table.
void RegisterAnyByOid(std::span<const std::uint8_t> oid, std::uint32_t valueSize, const AsnType* type) {
  anyOidTable.Register(AnyTypeEntry{oid, 0, valueSize, type}, KeyHash(oid));
}

// An unregistered key sets the entry to null, which BDecAnyValue later turns into an abort.
void AnyTypeByInt(AnyValue& value, std::int32_t key) { value.entry = anyIntTable.Find(IntKeyHash(key)); }

void AnyTypeByOid(AnyValue& value, std::span<const std::uint8_t> oid) { value.entry = anyOidTable.Find(KeyHash(oid)); }

void BDecAnyValue(BerBuf& buffer, AnyValue& value, std::uint32_t& counter) {
  if (value.entry == nullptr || value.entry->type == nullptr) {
    DecodeAbort(-44, "ERROR - ANY Decode routine is NULL\n");
  }
  // The size comes from the registration and must cover what the type's decoder writes.
  value.value = ScratchAllocOrAbort(value.entry->valueSize);
  BDecWholeValue(buffer, *value.entry->type, value.value, counter);
}

}  // namespace dchmon
