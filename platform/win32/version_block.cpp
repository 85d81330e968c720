// Finding a value in version information by its path of keys, every read
// bounded by the enclosing block.
#include <algorithm>
#include <optional>
#include <string_view>

#include "ansi_text.h"
#include "win32/version_info.h"

namespace win32 {
namespace {

// Three words of two bytes: the block's length, its value's length and its type.
constexpr std::size_t kHeaderSize = 6;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Folds only A to Z; other letters must match exactly.
char16_t Lower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

// Offsets count from the start of the whole resource, not of the parent. `children` is rounded up
// and may lie past `end`, which FindChild takes as no children.
struct Block {
  std::size_t start;
  std::size_t end;
  std::u16string key;
  VersionValue value;
  std::size_t children;
};

// Only refers to the bytes, which must outlive the reader.
class VersionReader {
 public:
  explicit VersionReader(std::span<const BYTE> bytes) : bytes_(bytes) {}

  // The block at `start`, which must end by `limit`.
  std::optional<Block> Read(std::size_t start, std::size_t limit) const {
    // Also keeps the three header words readable, since Word checks no bounds itself.
    if (start + kHeaderSize > limit || limit > bytes_.size()) return std::nullopt;
    const std::size_t length = Word(start);
    // A length below the header size, such as 0, would keep FindChild from moving forward.
    if (length < kHeaderSize || start + length > limit) return std::nullopt;
    Block block{start, start + length, {}, {}, 0};
    std::size_t at = start + kHeaderSize;
    for (;; at += 2) {
      // The key has to end with its NUL inside the block.
      if (at + 2 > block.end) return std::nullopt;
      const char16_t unit = Word(at);
      if (unit == 0) break;
      block.key.push_back(unit);
    }
    const WORD valueLength = Word(start + 2);
    const bool text = Word(start + 4) == 1;
    // `at` is on the NUL, so the value follows 2 bytes later, rounded up: a key of 3 units in a
    // block at 0 has its NUL at 12 and its value at 16.
    const std::size_t valueStart = Align4(at + 2);
    // Text lengths count UTF-16 units, others bytes: a length of 5 means 10 bytes of text.
    const std::size_t valueBytes = text ? 2 * std::size_t{valueLength} : valueLength;
    if (valueStart + valueBytes > block.end) {
      // A block without value may end before the padding of its key.
      if (valueBytes != 0) return std::nullopt;
    }
    // An empty value past the block's end points at the end, never beyond.
    block.value = VersionValue{std::min(valueStart, block.end), valueLength, text};
    block.children = Align4(valueStart + valueBytes);
    return block;
  }

  std::optional<Block> FindChild(const Block& parent, std::u16string_view key) const {
    std::size_t at = parent.children;
    while (at + kHeaderSize <= parent.end) {
      const std::optional<Block> child = Read(at, parent.end);
      // A damaged child ends the search, as the place of the next one depends on its length.
      if (!child) return std::nullopt;
      if (KeysEqual(child->key, key)) return child;
      at = Align4(child->end);
    }
    return std::nullopt;
  }

 private:
  static bool KeysEqual(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
  }
  // Low byte first; the caller makes sure that both bytes exist.
  char16_t Word(std::size_t at) const { return static_cast<char16_t>(bytes_[at] | (bytes_[at + 1] << 8)); }

  std::span<const BYTE> bytes_;
};

}  // namespace

// Goes down one key per round. For "\VarFileInfo\Translation" it looks up "VarFileInfo", keeps
// "\Translation" for the next round and then returns that block's value. An empty path or a lone
// backslash gives the value of the root.
std::optional<VersionValue> FindVersionValue(std::span<const BYTE> resource, std::string_view path) {
  const VersionReader reader(resource);
  std::optional<Block> block = reader.Read(0, resource.size());
  while (block) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    if (path.empty()) return block->value;
    const std::size_t end = path.find('\\');
    const std::u16string key = WideFromAnsi(path.substr(0, end));
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    block = reader.FindChild(*block, key);
  }
  return std::nullopt;
}

}  // namespace win32
