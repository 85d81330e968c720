/*
 * Turns the content octets of one element into a value and into text on the display line that is
 * current. The integer decoders share ReadIntegerOctets; BDecOctetString either copies a primitive
 * string or hands a constructed one to JoinOctetSegments, and shows it only in text mode. A failed
 * check leaves through DecodeAbort, so the line keeps what it had and no later step runs.
 */
#include "content_decoders.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "decode_abort.h"
#include "fac_lines.h"
#include "octet_segments.h"
#include "scratch_pool.h"

namespace dchmon {
namespace {

constexpr BerLen LONGEST_INTEGER = 4;
constexpr std::size_t OID_OCTETS_SHOWN = 8;
constexpr std::size_t TEXT_PIECE = 25;

// The content octets of an INTEGER, after the checks both variants make.
std::array<std::uint8_t, LONGEST_INTEGER> ReadIntegerOctets(BerBuf& buffer, BerLen length, std::int32_t* value,
                                                            std::uint32_t& counter) {
  // Checked before the loop, which would otherwise write past the four-octet array.
  if (length > LONGEST_INTEGER) DecodeAbort(-7, "BDecAsnIntContent: ERROR - integer to big to decode.\n");
  std::array<std::uint8_t, LONGEST_INTEGER> octets{};
  std::uint32_t result = 0;
  for (BerLen i = 0; i < length; ++i) {
    octets[i] = BerBufGetByte(buffer);
    // Only the first octet is sign-extended: FF gives FFFFFFFF, which is -1, while 00 80 gives 0
    // and then 128. Working unsigned keeps the shift from acting on a negative number.
    result = i == 0 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(octets[i])) : (result << 8) | octets[i];
  }
  // One test after the loop is enough, as octets past the end arrive as 0 and the flag stays set.
  // It comes before the counter and the value are touched.
  if (buffer.readError != 0) DecodeAbort(-8, "BDecAsnIntContent: ERROR - decoded past end of data \n");
  counter += length;
  *value = static_cast<std::int32_t>(result);
  return octets;
}

// Control characters would split the client's lines and its log: they
// show as "."; a zero octet ends what the line shows.
void ShowPiece(const std::uint8_t* octets, std::size_t count, std::array<char, TEXT_PIECE + 1>& text) {
  // At most TEXT_PIECE octets come in, which leaves the last place of the array for the ending
  // zero.
  std::size_t i = 0;
  for (; i < count && octets[i] != 0; ++i) {
    const std::uint8_t c = octets[i];
    text[i] = c < 0x20 || c == 0x7F ? '.' : static_cast<char>(c);
  }
  text[i] = '\0';
}

void ShowText(const OctetString& string) {
  // 60 octets make pieces of 25, 25 and 10: the first goes into the element's own line, the others
  // into new lines labelled with a blank. An empty string leaves the line as it is.
  for (std::size_t start = 0; start < string.count; start += TEXT_PIECE) {
    std::array<char, TEXT_PIECE + 1> text{};
    ShowPiece(string.octets + start, std::min(TEXT_PIECE, string.count - start), text);
    if (start == 0) {
      FacLineAmend("", text.data());
    } else {
      FacLineAdd(0, 0, 0, " ", text.data());
    }
  }
}

}  // namespace

void BDecAsnIntContent(BerBuf& buffer, BerTag, BerLen length, std::int32_t* value, std::uint32_t& counter) {
  ReadIntegerOctets(buffer, length, value, counter);
  char text[16];
  std::snprintf(text, sizeof text, "%d", *value);
  FacLineAmend("", text);
}

void BDecNamedIntContent(BerBuf& buffer, BerTag tag, BerLen length, std::int32_t* value, std::uint32_t& counter,
                         std::span<const ValueName> names) {
  BDecAsnIntContent(buffer, tag, length, value, counter);
  // The decimal text is already in the line and stays there when no name matches.
  const char* name = LookupValueName(names, *value);
  if (name != nullptr) FacLineAmend("", name);
}

void BDecAsnIntContentHex(BerBuf& buffer, BerTag, BerLen length, std::int32_t* value, std::uint32_t& counter) {
  const auto octets = ReadIntegerOctets(buffer, length, value, counter);
  // An INTEGER without content octets shows as the value 0.
  char text[16] = "00";
  int position = 0;
  for (BerLen i = 0; i < length; ++i) {
    // The first octet gets a leading zero, later ones are padded with a blank. Four octets take 2
    // + 3 * 3 = 11 characters, well within the 16.
    position += std::snprintf(text + position, sizeof text - position, i == 0 ? "%2.2X" : " %2X", octets[i]);
  }
  FacLineAmend("", text);
}

void BDecAsnBoolContent(BerBuf& buffer, BerTag, BerLen length, std::uint8_t* value, std::uint32_t& counter) {
  if (length != 1) DecodeAbort(-5, "BDecAsnBoolContent: ERROR - BOOLEAN length must be 1\n");
  ++counter;
  *value = BerBufGetByte(buffer) != 0 ? 1 : 0;
  if (buffer.readError != 0) DecodeAbort(-6, "BDecAsnBoolContent: ERROR - decoded past end of data\n");
  FacLineAmend("", *value != 0 ? "True" : "False");
}

void BDecAsnOidContent(BerBuf& buffer, BerTag, BerLen length, ObjectId* value, std::uint32_t& counter) {
  // Checked before allocating: a length read off the line may be anything.
  if (length > BerBufRemaining(buffer)) DecodeAbort(-21, "BDecAsnOidContent: ERROR - decoded past end of data\n");
  value->count = length;
  value->octets = static_cast<std::uint8_t*>(ScratchAllocOrAbort(length));
  BerBufCopy(value->octets, buffer, length);
  char text[OID_OCTETS_SHOWN * 3 + 1] = "";
  for (std::size_t i = 0; i < std::min<std::size_t>(length, OID_OCTETS_SHOWN); ++i) {
    // Each write starts on the ending zero of the one before; the eighth fills places 21 to 24,
    // the last of the array.
    std::snprintf(text + 3 * i, 4, "%2.2X ", value->octets[i]);
  }
  FacLineAmend("", text);
  counter += length;
}

void BDecOctetString(BerBuf& buffer, BerTag tag, BerLen length, OctetString* value, std::uint32_t& counter,
                     int mode) {
  if ((tag & TAG_CONSTRUCTED_BIT) != 0) {
    JoinOctetSegments(buffer, length, value, counter);
  } else {
    if (length > BerBufRemaining(buffer)) DecodeAbort(-20, "BDecOctetString: ERROR - decoded past end of data\n");
    value->count = length;
    value->octets = static_cast<std::uint8_t*>(ScratchAllocOrAbort(std::size_t{length} + 1));
    BerBufCopy(value->octets, buffer, length);
    counter += length;
  }
  if (mode == OCTETS_TEXT) ShowText(*value);
}

void BDecAsnNullContent(BerBuf&, BerTag, BerLen length, std::uint32_t&) {
  if (length != 0) DecodeAbort(-17, "BDecAsnNullContent: ERROR - NULL type's len must be 0\n");
}

}  // namespace dchmon
