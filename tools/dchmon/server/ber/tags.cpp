/*
 * Reads BER identifier octets, lengths and end-of-contents marks, adding the octets consumed to
 * the caller's counter. Bad input ends the decoding through DecodeAbort, with a code that tells
 * the faults apart. Running out of data shows in the buffer's readError, which is tested after the
 * reads, before a value is returned.
 */
#include "tags.h"

#include "decode_abort.h"

namespace dchmon {
namespace {

constexpr std::uint8_t HIGH_TAG_NUMBER = 0x1F;
constexpr std::uint8_t MORE_OCTETS = 0x80;
constexpr unsigned LONGEST_LENGTH = 4;

}  // namespace

BerTag BDecTag(BerBuf& buffer, std::uint32_t& counter) {
  std::uint8_t octet = BerBufGetByte(buffer);
  BerTag tag = TagOf(octet);
  ++counter;
  // Low bits all set mean the tag number follows in further octets, two at most: 7F 81 01 gives
  // 0x7F810100.
  if ((octet & HIGH_TAG_NUMBER) == HIGH_TAG_NUMBER) {
    octet = BerBufGetByte(buffer);
    tag |= BerTag{octet} << 16;
    ++counter;
    if ((octet & MORE_OCTETS) != 0) {
      octet = BerBufGetByte(buffer);
      tag |= BerTag{octet} << 8;
      ++counter;
      if ((octet & MORE_OCTETS) != 0) DecodeAbort(-25, "BDecTag: ERROR - tag value overflow\n");
    }
  }
  if (buffer.readError != 0) DecodeAbort(-26, "BDecTag: ERROR - decoded past the end of data\n");
  return tag;
}

BerLen BDecLen(BerBuf& buffer, std::uint32_t& counter) {
  const std::uint8_t first = BerBufGetByte(buffer);
  if (buffer.readError != 0) DecodeAbort(-13, "BDecLen: ERROR - decoded past end of data\n");
  ++counter;
  if (first < 0x80) return first;
  if (first == 0x80) return BerIndefiniteLen;
  // In the long form the low seven bits count the length octets that follow, most significant
  // first: 82 01 00 gives 256 and adds 3 to the counter.
  const unsigned count = first & 0x7F;
  if (count > LONGEST_LENGTH) DecodeAbort(-14, "BDecLen: ERROR - length overflow\n");
  counter += count;
  BerLen length = 0;
  for (unsigned i = 0; i < count; ++i) length = (length << 8) | BerBufGetByte(buffer);
  if (buffer.readError != 0) DecodeAbort(-15, "BDecLen: ERROR - decoded past end of data\n");
  return length;
}

void BDecEoc(BerBuf& buffer, std::uint32_t& counter) {
  const std::uint8_t first = BerBufGetByte(buffer);
  const std::uint8_t second = first == 0 ? BerBufGetByte(buffer) : 0;
  if (first != 0 || second != 0 || buffer.readError != 0) {
    DecodeAbort(-16, "BDecEoc: ERROR - non zero byte in EOC or end of data reached\n");
  }
  counter += 2;
}

void BDecEocSecondOctet(BerBuf& buffer, std::uint32_t& counter) {
  const std::uint8_t second = BerBufGetByte(buffer);
  if (second != 0 || buffer.readError != 0) DecodeAbort(CODE_EOC_SECOND_OCTET, EOC_SECOND_OCTET_MESSAGE);
  // One octet only, since BDecTag has already counted the first zero.
  ++counter;
}

}  // namespace dchmon
