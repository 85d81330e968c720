// Message-table resources: built from a module's list, read with bounds.
#include "win32/message_table.h"

#include <algorithm>
#include <cstring>

#include "ansi_text.h"
#include "ntctl/fatal.h"

namespace win32 {
namespace {

// A block header is three DWORDs: its lowest id, its highest id and the offset of its first entry,
// counted from the start of the table.
constexpr std::size_t kBlockSize = 3 * sizeof(DWORD);
// An entry opens with two WORDs, its length (header and padding included) and its flags. The text
// follows at once.
constexpr std::size_t kEntryHeader = 2 * sizeof(WORD);
constexpr WORD kUnicodeEntry = 0x0001;

void PutDword(std::vector<BYTE>& bytes, std::size_t at, DWORD value) { std::memcpy(&bytes[at], &value, sizeof value); }
void PutWord(std::vector<BYTE>& bytes, std::size_t at, WORD value) { std::memcpy(&bytes[at], &value, sizeof value); }

// Little readers that refuse to look past the end of the data.
bool ReadDword(std::span<const BYTE> bytes, std::size_t at, DWORD& value) {
  // Testing `at` first keeps the subtraction from wrapping; written as `at + sizeof value > size`,
  // a huge offset could overflow and pass.
  if (at > bytes.size() || bytes.size() - at < sizeof value) return false;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return true;
}
bool ReadWord(std::span<const BYTE> bytes, std::size_t at, WORD& value) {
  if (at > bytes.size() || bytes.size() - at < sizeof value) return false;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return true;
}

}  // namespace

std::vector<BYTE> BuildMessageTable(std::initializer_list<MessageText> messages) {
  std::vector<MessageText> sorted(messages);
  // Once sorted, equal ids are neighbours for the assertion below, and a run of consecutive ids
  // can be found in one pass.
  std::sort(sorted.begin(), sorted.end(), [](const MessageText& a, const MessageText& b) { return a.Id < b.Id; });
  // Consecutive ids share a block.
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // first index, count
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    NT_ASSERT_MSG(i == 0 || sorted[i].Id != sorted[i - 1].Id, "message table with id 0x%08X twice",
                  static_cast<unsigned>(sorted[i].Id));
    // A gap in the ids opens a new block. Ids 1, 2, 5 give {0, 2} and {2, 1}: two messages from
    // index 0, one from index 2.
    if (i == 0 || sorted[i].Id != sorted[i - 1].Id + 1) blocks.push_back({i, 0});
    ++blocks.back().second;
  }
  // Room for all headers is taken first, so entries can be appended and `bytes.size()` at the
  // start of a block is the offset of its first entry. With two blocks that is 4 + 2 * 12 = 28.
  std::vector<BYTE> bytes(sizeof(DWORD) + blocks.size() * kBlockSize);
  PutDword(bytes, 0, static_cast<DWORD>(blocks.size()));
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto [first, count] = blocks[b];
    const std::size_t header = sizeof(DWORD) + b * kBlockSize;
    PutDword(bytes, header, sorted[first].Id);
    PutDword(bytes, header + 4, sorted[first + count - 1].Id);
    PutDword(bytes, header + 8, static_cast<DWORD>(bytes.size()));
    for (std::size_t i = first; i < first + count; ++i) {
      const std::size_t textBytes = std::strlen(sorted[i].Text) + 1;
      // Rounded up to a multiple of four. "abc" takes 4 + 4 = 8 bytes and stays at 8; "de" takes 4
      // + 3 = 7 and becomes 8.
      const std::size_t length = (kEntryHeader + textBytes + 3) & ~std::size_t{3};
      NT_ASSERT_MSG(length <= 0xFFFF, "message 0x%08X is too long for a message table",
                    static_cast<unsigned>(sorted[i].Id));
      const std::size_t at = bytes.size();
      // The zero fill supplies both the closing nul and the padding, which is why the copy below
      // leaves the nul out.
      bytes.resize(at + length, 0);
      PutWord(bytes, at, static_cast<WORD>(length));
      PutWord(bytes, at + 2, 0);
      std::memcpy(&bytes[at + kEntryHeader], sorted[i].Text, textBytes - 1);
    }
  }
  return bytes;
}

// `text` is written only when the answer is Found. Damage is noticed only on the way to `id`: a
// broken entry in another block does not turn the answer into Malformed.
MessageLookup FindMessageText(std::span<const BYTE> table, DWORD id, std::string& text) {
  DWORD blockCount = 0;
  if (!ReadDword(table, 0, blockCount)) return MessageLookup::Malformed;
  // Dividing the bytes that are left avoids the overflow a product with a large count could bring.
  // It also proves that every header lies inside the table, so the three reads in the loop need no
  // check.
  if (blockCount > (table.size() - sizeof(DWORD)) / kBlockSize) return MessageLookup::Malformed;
  for (DWORD b = 0; b < blockCount; ++b) {
    const std::size_t header = sizeof(DWORD) + std::size_t{b} * kBlockSize;
    DWORD low = 0, high = 0, offset = 0;
    ReadDword(table, header, low);
    ReadDword(table, header + 4, high);
    ReadDword(table, header + 8, offset);
    if (id < low || id > high) continue;
    std::size_t at = offset;
    // Entries have no index, so the walk steps from the block's first entry over `id - low`
    // others. Every accepted length is at least four, so an id range wider than the data runs into
    // the end and is Malformed.
    for (DWORD skip = id - low;; --skip) {
      WORD length = 0, flags = 0;
      if (!ReadWord(table, at, length) || !ReadWord(table, at + 2, flags)) return MessageLookup::Malformed;
      // A length below the header size would hold the walk in place when zero and make the body's
      // size wrap below. The second test cannot wrap, as the reads have shown `at` to be inside
      // the table.
      if (length < kEntryHeader || length > table.size() - at) return MessageLookup::Malformed;
      if (skip == 0) {
        const std::span<const BYTE> body = table.subspan(at + kEntryHeader, length - kEntryHeader);
        if (flags & kUnicodeEntry) {
          // Copied out because the bytes need not be aligned for 16-bit reads. An odd last byte is
          // dropped by the division.
          std::u16string wide(body.size() / 2, u'\0');
          std::memcpy(wide.data(), body.data(), wide.size() * 2);
          const std::size_t end = wide.find(u'\0');
          if (end == std::u16string::npos) return MessageLookup::Malformed;
          text = AnsiFromWide(std::u16string_view(wide).substr(0, end));
        } else {
          // The nul must lie within this entry's own body; the search does not run on into the
          // next one.
          const auto end = std::find(body.begin(), body.end(), BYTE{0});
          if (end == body.end()) return MessageLookup::Malformed;
          text.assign(body.begin(), end);
        }
        return MessageLookup::Found;
      }
      at += length;
    }
  }
  return MessageLookup::NotFound;
}

}  // namespace win32
