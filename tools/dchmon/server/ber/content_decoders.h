// The primitive content decoders: the caller has read the tag and the
// length and started the element's line; each decoder fills its value,
// adds the content octets to the counter and writes the value as text into
// that line.
#pragma once

#include <cstdint>
#include <span>

#include "ber_buf.h"
#include "tags.h"
#include "value_names.h"

namespace dchmon {

// OCTET STRING and the character strings: the octets followed by a zero.
struct OctetString {
  std::uint32_t count;
  std::uint8_t* octets;
};

struct ObjectId {
  std::uint32_t count;
  std::uint8_t* octets;
};

// Display modes of BDecOctetString.
inline constexpr int OCTETS_SILENT = 1;
inline constexpr int OCTETS_TEXT = 3;

void BDecAsnIntContent(BerBuf& buffer, BerTag tag, BerLen length, std::int32_t* value, std::uint32_t& counter);
void BDecNamedIntContent(BerBuf& buffer, BerTag tag, BerLen length, std::int32_t* value, std::uint32_t& counter,
                         std::span<const ValueName> names);
// The content octets in hexadecimal: invoke identifiers.
void BDecAsnIntContentHex(BerBuf& buffer, BerTag tag, BerLen length, std::int32_t* value, std::uint32_t& counter);
void BDecAsnBoolContent(BerBuf& buffer, BerTag tag, BerLen length, std::uint8_t* value, std::uint32_t& counter);
void BDecAsnOidContent(BerBuf& buffer, BerTag tag, BerLen length, ObjectId* value, std::uint32_t& counter);
void BDecOctetString(BerBuf& buffer, BerTag tag, BerLen length, OctetString* value, std::uint32_t& counter,
                     int mode);
void BDecAsnNullContent(BerBuf& buffer, BerTag tag, BerLen length, std::uint32_t& counter);

}  // namespace dchmon
