// The lines every element decoder prints: the field line with its octet
// column and bit picture, text fields, short and block hexadecimal forms,
// the dump of undecoded octets, and the extension-bit and spare-bit lines;
// and the two-column line of TEI management.
#pragma once

#include <array>
#include <cstdint>

#include "lines/byte_view.h"
#include "lines/decoder_context.h"
#include "lines/element.h"

namespace dchmon {

// Eight characters, most significant bit first: "1" or "0" for each bit
// the mask selects, "-" for the others; NUL-terminated.
std::array<char, 9> BitPicture(std::uint8_t value, std::uint8_t mask);

// "%-23.23s: %-34.34s"
void PrintLabelValue(DecoderContext& context, const char* label, const char* value);

// One field: octet number (0 for none; 0x13 prints as 3a), the bit picture
// of value under mask, a 19-column label and a 25-column text.
void PrintField(DecoderContext& context, std::uint8_t value, std::uint8_t mask, std::uint8_t octet,
                const char* label, const char* text);

// Up to 49 characters as text, 25 on the first line and 24 on the second,
// non-printable octets as ".".
void PrintTextField(DecoderContext& context, ByteView chars, std::uint8_t octet, const char* label);

// The first count content octets of the element (at most 10) in hex on one
// field line.
void PrintShortHex(DecoderContext& context, const Element& element, std::uint8_t count, std::uint8_t octet,
                   const char* label);

// A titled block of 13 octets a row, in hex and as characters.
void PrintHexBlock(DecoderContext& context, ByteView bytes, const char* title);

// The octets from offset n to the element's end under the title "Unknown",
// when the length octet is above n.
void DumpRest(DecoderContext& context, const Element& element, std::uint8_t n);

void PrintExtensionBit(DecoderContext& context, std::uint8_t value, std::uint8_t octet);
void PrintSpareBits(DecoderContext& context, std::uint8_t value, std::uint8_t mask, std::uint8_t octet);

}  // namespace dchmon
