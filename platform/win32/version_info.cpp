// Writing version information in the resource layout.
#include "win32/version_info.h"

#include <cstdio>
#include <cstring>

#include "ansi_text.h"

namespace win32 {
namespace {

// Blocks nest by order of calls: Open, then the value, then the children, then Close. They are
// named by offset because the growing vector may move its bytes.
class BlockWriter {
 public:
  // Opens a block; returns its offset for Close.
  std::size_t Open(std::u16string_view key, WORD type) {
    Align();
    const std::size_t start = bytes_.size();
    // Room for the block's length and its value's length. Close fills in the first and Value or
    // TextValue the second, which stays 0 for a block without a value.
    PutWord(0);
    PutWord(0);
    PutWord(type);
    for (char16_t unit : key) PutWord(unit);
    PutWord(0);
    // Pads after the key, so the value or first child starts on a multiple of 4.
    Align();
    return start;
  }
  void Value(std::size_t block, const void* data, std::size_t size, WORD valueLength) {
    const auto* p = static_cast<const BYTE*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    SetWord(block + 2, valueLength);
  }
  void TextValue(std::size_t block, std::u16string_view text) {
    for (char16_t unit : text) PutWord(unit);
    PutWord(0);
    // Counts units, not bytes, and includes the NUL: "abc" gives 4.
    SetWord(block + 2, static_cast<WORD>(text.size() + 1));
  }
  void Close(std::size_t block) {
    // Padding comes before measuring, so the length covers it along with the children written
    // since Open.
    Align();
    SetWord(block, static_cast<WORD>(bytes_.size() - block));
  }
  std::vector<BYTE> Take() { return std::move(bytes_); }

 private:
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void PutWord(WORD word) {
    bytes_.push_back(static_cast<BYTE>(word & 0xFF));
    bytes_.push_back(static_cast<BYTE>(word >> 8));
  }
  void SetWord(std::size_t at, WORD word) {
    bytes_[at] = static_cast<BYTE>(word & 0xFF);
    bytes_[at + 1] = static_cast<BYTE>(word >> 8);
  }
  std::vector<BYTE> bytes_;
};

}  // namespace

std::vector<BYTE> BuildVersionInfo(const VS_FIXEDFILEINFO& fixed, std::initializer_list<VersionTranslation> tables) {
  BlockWriter writer;
  const std::size_t root = writer.Open(u"VS_VERSION_INFO", 0);
  writer.Value(root, &fixed, sizeof fixed, sizeof fixed);
  const std::size_t stringInfo = writer.Open(u"StringFileInfo", 1);
  for (const VersionTranslation& table : tables) {
    // Eight hex digits and the NUL: language 0x0409 with code page 1200 gives "040904b0".
    char name[9];
    std::snprintf(name, sizeof name, "%04x%04x", table.Language, table.CodePage);
    const std::size_t tableBlock = writer.Open(WideFromAnsi(name), 1);
    for (const VersionString& string : table.Strings) {
      const std::size_t block = writer.Open(WideFromAnsi(string.Key), 1);
      writer.TextValue(block, WideFromAnsi(string.Value));
      writer.Close(block);
    }
    // Each table closes after its strings, so its length covers them.
    writer.Close(tableBlock);
  }
  writer.Close(stringInfo);
  const std::size_t varInfo = writer.Open(u"VarFileInfo", 1);
  const std::size_t translation = writer.Open(u"Translation", 0);
  std::vector<BYTE> pairs;
  for (const VersionTranslation& table : tables) {
    // Language first, low byte first: 0x0409 and 0x04B0 become 09 04 B0 04, so each table adds 4
    // bytes.
    for (WORD word : {table.Language, table.CodePage}) {
      pairs.push_back(static_cast<BYTE>(word & 0xFF));
      pairs.push_back(static_cast<BYTE>(word >> 8));
    }
  }
  // The block was opened with type 0, so its length is given in bytes.
  writer.Value(translation, pairs.data(), pairs.size(), static_cast<WORD>(pairs.size()));
  writer.Close(translation);
  writer.Close(varInfo);
  // Comes last, because the root's length has to cover both info blocks.
  writer.Close(root);
  return writer.Take();
}

}  // namespace win32
