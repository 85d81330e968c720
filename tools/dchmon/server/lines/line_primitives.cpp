/*
 * Builds the fixed-width lines of the decoders and sends them through DecoderContext::Print. Most
 * of the forms end in PrintField, which draws the octet column and bit picture and cuts or pads
 * the label and text; hex blocks and label-value pairs have layouts of their own. Text is
 * assembled in zero-filled local arrays, so it is terminated without an extra step.
 */
#include "line_primitives.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

namespace dchmon {
namespace {

constexpr std::size_t TEXT_FIELD_FIRST_LINE = 25;
constexpr std::size_t TEXT_FIELD_LONGEST = 49;
constexpr std::size_t SHORT_HEX_OCTETS = 10;
constexpr std::size_t HEX_BLOCK_ROW = 13;

char Printable(std::uint8_t octet) { return octet >= 0x20 && octet <= 0x7E ? static_cast<char>(octet) : '.'; }

// Octets below 0x20 show as "." as well: no control character reaches a
// line.
char BlockCharacter(std::uint8_t octet) {
  // The top bit is dropped before the test, so 0xC1 shows as "A", while Printable would give a
  // dot.
  const std::uint8_t low = octet & 0x7F;
  return low >= 0x20 && low <= 0x7D ? static_cast<char>(low) : '.';
}

}  // namespace

std::array<char, 9> BitPicture(std::uint8_t value, std::uint8_t mask) {
  std::array<char, 9> picture{};
  for (int bit = 0; bit < 8; ++bit) {
    const std::uint8_t selector = static_cast<std::uint8_t>(0x80 >> bit);
    picture[bit] = (mask & selector) == 0 ? '-' : ((value & selector) != 0 ? '1' : '0');
  }
  return picture;
}

void PrintLabelValue(DecoderContext& context, const char* label, const char* value) {
  context.Print("%-23.23s: %-34.34s", label, value);
}

void PrintField(DecoderContext& context, std::uint8_t value, std::uint8_t mask, std::uint8_t octet,
                const char* label, const char* text) {
  const std::array<char, 9> picture = BitPicture(value, mask);
  if (octet == 0) {
    context.Print("   %.8s  %-19.19s : %-25.25s", picture.data(), label, text);
  } else if ((octet & 0xF0) == 0) {
    // Numbers 1 to 15 have an empty high nibble and take this form, padded to two columns so that
    // the bit pictures stay aligned.
    context.Print("%-2d %.8s  %-19.19s : %-25.25s", octet, picture.data(), label, text);
  } else {
    // The high nibble becomes a letter counted from 0x60: 0x37 gives figure 7 and 0x60 + 3, which
    // is "c".
    context.Print("%-1d%c %.8s  %-19.19s : %-25.25s", octet & 0x0F, 0x60 + (octet >> 4), picture.data(), label,
                  text);
  }
}

void PrintTextField(DecoderContext& context, ByteView chars, std::uint8_t octet, const char* label) {
  const std::size_t count = std::min(chars.Size(), TEXT_FIELD_LONGEST);
  for (std::size_t start = 0; start < count; start += TEXT_FIELD_FIRST_LINE) {
    const std::size_t end = std::min(count, start + TEXT_FIELD_FIRST_LINE);
    std::array<char, TEXT_FIELD_FIRST_LINE + 1> text{};
    for (std::size_t i = start; i < end; ++i) text[i - start] = Printable(*chars.At(i));
    // The bit picture belongs to the first character of this line, not of the whole field. The
    // loop condition keeps start below count, so that octet exists.
    PrintField(context, *chars.At(start), 0xFF, octet, label, text.data());
  }
}

void PrintShortHex(DecoderContext& context, const Element& element, std::uint8_t count, std::uint8_t octet,
                   const char* label) {
  // Ten octets make 30 characters, but PrintField cuts the text at 25, so the ninth octet shows
  // only its first digit.
  const ByteView contents = element.Range(2, std::min<std::size_t>(count, SHORT_HEX_OCTETS));
  std::array<char, SHORT_HEX_OCTETS * 3 + 1> text{};
  for (std::size_t i = 0; i < contents.Size(); ++i) {
    // Size 4 covers two digits, a blank and the terminator; the next octet overwrites that
    // terminator, and the last one lands in the array's extra place.
    std::snprintf(&text[i * 3], 4, "%02X ", *contents.At(i));
  }
  PrintField(context, element.Identifier(), 0xFF, octet, label, text.data());
}

void PrintHexBlock(DecoderContext& context, ByteView bytes, const char* title) {
  if (title[0] != '\0') context.Print("   %s:", title);
  for (std::size_t start = 0; start < bytes.Size(); start += HEX_BLOCK_ROW) {
    const std::size_t end = std::min(bytes.Size(), start + HEX_BLOCK_ROW);
    std::array<char, HEX_BLOCK_ROW * 3 + 1> hex{};
    std::array<char, HEX_BLOCK_ROW + 1> characters{};
    for (std::size_t i = start; i < end; ++i) {
      std::snprintf(&hex[(i - start) * 3], 4, "%02X ", *bytes.At(i));
      characters[i - start] = BlockCharacter(*bytes.At(i));
    }
    context.Print("   %-39.39s : %-14.14s", hex.data(), characters.data());
  }
}

void DumpRest(DecoderContext& context, const Element& element, std::uint8_t n) {
  // The test uses the length octet as sent, but the dump is bounded by what the element holds.
  // With n at 4 and length octet 5, offsets 4 to 6 are printed.
  if (element.Length() > n) PrintHexBlock(context, element.From(n), "Unknown");
}

void PrintExtensionBit(DecoderContext& context, std::uint8_t value, std::uint8_t octet) {
  PrintField(context, value, 0x80, octet, "Extension bit", (value & 0x80) != 0 ? "Not continued" : "continued");
}

void PrintSpareBits(DecoderContext& context, std::uint8_t value, std::uint8_t mask, std::uint8_t octet) {
  PrintField(context, value, mask, octet, "Spare Bit(s)", "Reserved");
}

}  // namespace dchmon
