// Reading device-independent bitmaps and icon files, every read bounded.
#include "dib.h"

#include <cstdint>
#include <limits>

namespace ui {
namespace {

// Decodes bitmap and icon bytes into a BitmapData whose pixels are 0x00RRGGBB values, top row
// first. ParseIconFile picks one directory entry and hands its byte range to ParseDib, which
// checks the header, reads the colour table and then unpacks the rows. Reader's getters index
// without a check of their own, so a successful Has over the same range must come first. Input
// that fails a check gives nullopt, not a partly filled bitmap.
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr LONG kLargestSide = 4096;  // as CreateBitmap accepts
constexpr std::uint32_t BI_RGB = 0;

class Reader {
 public:
  explicit Reader(std::span<const BYTE> bytes) : bytes_(bytes) {}
  // Subtracts instead of adding, so a huge `at` or `length` cannot wrap around. With 100 bytes,
  // Has(90, 10) holds and Has(90, 11) does not.
  bool Has(std::size_t at, std::size_t length) const { return at <= bytes_.size() && length <= bytes_.size() - at; }
  std::uint32_t Word(std::size_t at) const { return bytes_[at] | (bytes_[at + 1] << 8); }
  std::uint32_t Dword(std::size_t at) const { return Word(at) | (Word(at + 2) << 16); }
  BYTE Byte(std::size_t at) const { return bytes_[at]; }
  std::span<const BYTE> Bytes() const { return bytes_; }

 private:
  std::span<const BYTE> bytes_;
};

DWORD Rgb(BYTE red, BYTE green, BYTE blue) { return (DWORD{red} << 16) | (DWORD{green} << 8) | blue; }

// Bit `x` of a row of `bits`-wide pixels, the leftmost pixel in the high bits.
std::uint32_t PixelIndex(const Reader& reader, std::size_t row, LONG x, WORD bits) {
  const std::size_t bit = static_cast<std::size_t>(x) * bits;
  const BYTE byte = reader.Byte(row + bit / 8);
  // `bits` must be 1, 4 or 8, so that a pixel stays within one byte. With 4 bits, x = 2 gives bit
  // 8 and shift 4 (high half of the second byte), and x = 3 gives shift 0 (low half).
  const unsigned shift = 8 - bits - bit % 8;
  return (byte >> shift) & ((1U << bits) - 1);
}

// Bytes per stored row, rounded up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so
// (120 + 31) / 32 = 4 units, 16 bytes.
std::size_t Stride(LONG width, WORD bits) { return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4; }

}  // namespace

std::optional<BitmapData> ParseDib(std::span<const BYTE> bytes, bool iconImage) {
  const Reader reader(bytes);
  if (!reader.Has(0, kInfoHeaderSize)) return std::nullopt;
  const std::uint32_t headerSize = reader.Dword(0);
  const auto width = static_cast<LONG>(reader.Dword(4));
  auto height = static_cast<LONG>(reader.Dword(8));
  const WORD planes = static_cast<WORD>(reader.Word(12));
  const WORD bits = static_cast<WORD>(reader.Word(14));
  const std::uint32_t compression = reader.Dword(16);
  std::uint32_t colorsUsed = reader.Dword(32);
  if (headerSize < kInfoHeaderSize || !reader.Has(0, headerSize) || planes != 1 || compression != BI_RGB) {
    return std::nullopt;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  if (iconImage) {
    if (height <= 0 || height % 2 != 0) return std::nullopt;
    height /= 2;
  }
  const bool topDown = height < 0;
  // The lowest LONG has no positive counterpart, so it must be refused before the negation below.
  if (height == std::numeric_limits<LONG>::min()) return std::nullopt;
  if (topDown) height = -height;
  // The size cap also keeps the stride and pixel count products below far from overflow.
  if (width <= 0 || height == 0 || width > kLargestSide || height > kLargestSide) return std::nullopt;

  BitmapData bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = bits;
  // A count of 0 stands for the full table: 16 entries at 4 bits. Larger counts are cut to that
  // too.
  if (bits <= 8 && (colorsUsed == 0 || colorsUsed > (1U << bits))) colorsUsed = 1U << bits;
  if (bits > 8) colorsUsed = 0;
  std::size_t at = headerSize;
  if (!reader.Has(at, std::size_t{colorsUsed} * 4)) return std::nullopt;
  for (std::uint32_t i = 0; i < colorsUsed; ++i, at += 4) {
    bitmap.colorTable.push_back(Rgb(reader.Byte(at + 2), reader.Byte(at + 1), reader.Byte(at)));
  }
  const std::size_t stride = Stride(width, bits);
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t maskStride = Stride(width, 1);
  // This one check covers the colour rows and, for icons, the mask rows right after them. The
  // loops below read without further checks.
  if (!reader.Has(at, stride * rows) || (iconImage && !reader.Has(at + stride * rows, maskStride * rows))) {
    return std::nullopt;
  }
  bitmap.pixels.resize(static_cast<std::size_t>(width) * rows);
  if (iconImage) bitmap.transparent.resize(bitmap.pixels.size());
  for (std::size_t y = 0; y < rows; ++y) {
    // Output row 0 of a 32-row bottom-up bitmap is stored row 31.
    const std::size_t stored = topDown ? y : rows - 1 - y;
    const std::size_t row = at + stored * stride;
    for (LONG x = 0; x < width; ++x) {
      DWORD& pixel = bitmap.pixels[y * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
      if (bits <= 8) {
        // An index past the colour table shows black.
        const std::uint32_t index = PixelIndex(reader, row, x, bits);
        pixel = index < bitmap.colorTable.size() ? bitmap.colorTable[index] : 0;
      } else {
        const std::size_t p = row + static_cast<std::size_t>(x) * (bits / 8);
        pixel = Rgb(reader.Byte(p + 2), reader.Byte(p + 1), reader.Byte(p));
      }
      if (iconImage) {
        // Mask rows are stored in the same order as the colour rows, but with their own stride. A
        // set bit marks the pixel transparent.
        const std::size_t maskRow = at + stride * rows + stored * maskStride;
        bitmap.transparent[y * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            PixelIndex(reader, maskRow, x, 1) != 0;
      }
    }
  }
  return bitmap;
}

std::optional<BitmapData> ParseIconFile(std::span<const BYTE> bytes) {
  const Reader reader(bytes);
  constexpr std::size_t kDirectorySize = 6;
  constexpr std::size_t kEntrySize = 16;
  if (!reader.Has(0, kDirectorySize) || reader.Word(0) != 0 || reader.Word(2) != 1) return std::nullopt;
  const std::size_t count = reader.Word(4);
  if (count == 0 || !reader.Has(kDirectorySize, count * kEntrySize)) return std::nullopt;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kDirectorySize + i * kEntrySize;
    if (reader.Byte(entry) == 32 && reader.Byte(entry + 1) == 32) {
      chosen = i;
      break;
    }
  }
  const std::size_t entry = kDirectorySize + chosen * kEntrySize;
  const std::size_t size = reader.Dword(entry + 8);
  const std::size_t offset = reader.Dword(entry + 12);
  // Must come before subspan, whose behaviour is undefined for a range outside the span.
  if (!reader.Has(offset, size)) return std::nullopt;
  return ParseDib(bytes.subspan(offset, size), true);
}

}  // namespace ui
