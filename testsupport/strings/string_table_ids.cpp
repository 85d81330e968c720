/*
 * Walks a resource table and gathers, by language, the ids of the non-empty strings its numbered
 * string-table blocks hold.
 */
#include "testsupport/strings/string_table_ids.h"

namespace testsupport {

std::map<WORD, std::set<unsigned>> StringIdsByLanguage(const win32::ResourceTable& table) {
  constexpr WORD kStringTableType = 6;
  std::map<WORD, std::set<unsigned>> ids;
  for (DWORD i = 0; i < table.Count; ++i) {
    const win32::ResourceEntry& entry = table.Entries[i];
    if (entry.Type.Name != nullptr || entry.Type.Id != kStringTableType || entry.Name.Name != nullptr ||
        entry.Name.Id == 0) continue;
    std::set<unsigned>& present = ids[entry.Language];
    // Sixteen counted strings of UTF-16 units; a block may end early.
    const auto* bytes = static_cast<const BYTE*>(entry.Data);
    DWORD at = 0;
    for (unsigned slot = 0; slot < 16 && at + 2 <= entry.Size; ++slot) {
      const unsigned length = bytes[at] | bytes[at + 1] << 8;
      at += 2 + 2 * length;
      // The position has already moved past the text, so a string that would run beyond the block
      // is not counted. Blocks count from 1: block 2, slot 1 gives (2 - 1) * 16 + 1 = 17.
      if (length > 0 && at <= entry.Size) present.insert((entry.Name.Id - 1u) * 16u + slot);
    }
  }
  return ids;
}

}  // namespace testsupport
