// Gathering a module's resources, and the string-table block layout.
#include "win32/resource_set.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ansi_text.h"

namespace win32 {

// Only the pointer is kept, so the data must live as long as the table is in use. Bytes built on
// the fly go through AddCopy.
ResourceSet& ResourceSet::Add(ResourceKey type, ResourceKey name, WORD language, const void* data, DWORD size) {
  entries_.push_back(ResourceEntry{type, name, language, data, size});
  return *this;
}

ResourceSet& ResourceSet::AddCopy(ResourceKey type, ResourceKey name, WORD language, std::vector<BYTE> bytes) {
  // Moved into owned_ before the address is taken, because the entry points into the kept vector
  // and not into the argument.
  const std::vector<BYTE>& kept = owned_.emplace_back(std::move(bytes));
  return Add(type, name, language, kept.data(), static_cast<DWORD>(kept.size()));
}

ResourceSet& ResourceSet::AddBitmapFile(ResourceKey name, WORD language, const BYTE* file, std::size_t size) {
  constexpr std::size_t kFileHeaderSize = 14;
  // The size is tested first, so a shorter input is not read at all.
  if (size < kFileHeaderSize || file[0] != 'B' || file[1] != 'M') {
    std::fputs("resources: a bitmap file without its file header\n", stderr);
    std::abort();
  }
  return Add(2, name, language, file + kFileHeaderSize, static_cast<DWORD>(size - kFileHeaderSize));
}

ResourceSet& ResourceSet::AddStrings(WORD language, std::initializer_list<StringResource> strings) {
  // Blocks are not merged across calls: strings of one block and language must come in the same
  // call, or they end up in two entries.
  for (StringBlock& block : BuildStringBlocks(strings)) {
    AddCopy(6, block.Number, language, std::move(block.Bytes));
  }
  return *this;
}

// The table points into entries_, so call this after the last Add; a later one may move the
// entries.
const ResourceTable& ResourceSet::Table() {
  table_ = ResourceTable{entries_.data(), static_cast<DWORD>(entries_.size())};
  return table_;
}

std::vector<StringBlock> BuildStringBlocks(std::initializer_list<StringResource> strings) {
  std::map<WORD, std::map<UINT, std::u16string>> blocks;
  for (const StringResource& string : strings) {
    // Id 17 goes to block 2, slot 1, and id 16 to block 2, slot 0. An id given twice keeps the
    // last text.
    blocks[static_cast<WORD>(string.Id / 16 + 1)][string.Id % 16] = WideFromAnsi(string.Text);
  }
  std::vector<StringBlock> result;
  for (const auto& [number, texts] : blocks) {
    StringBlock block{number, {}};
    // All 16 slots are written, since a string is found by stepping over the lengths before it; an
    // unused slot is a zero length of two bytes.
    for (UINT slot = 0; slot < 16; ++slot) {
      auto found = texts.find(slot);
      const std::u16string text = found != texts.end() ? found->second : std::u16string();
      const auto put = [&](char16_t unit) {
        block.Bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        block.Bytes.push_back(static_cast<BYTE>(unit >> 8));
      };
      // The length counts code units and no NUL follows the text: "Modems" takes 2 + 12 bytes.
      put(static_cast<char16_t>(text.size()));
      for (char16_t unit : text) put(unit);
    }
    result.push_back(std::move(block));
  }
  return result;
}

}  // namespace win32
