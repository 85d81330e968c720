/*
 * Rebuilds a constructed OCTET STRING from its segments. BDecConsOctetString walks the nested
 * encoding and pushes pointers into the buffer onto one shared stack, copying nothing;
 * JoinOctetSegments empties that stack first and copies the pieces into one block once their total
 * is known. Because the stack is shared, only one string can be joined at a time.
 */
#include "octet_segments.h"

#include <cstring>
#include <vector>

#include "decode_abort.h"
#include "scratch_pool.h"

namespace dchmon {
namespace {

constexpr std::size_t FIRST_CAPACITY = 128;
constexpr std::size_t GROWTH = 64;
constexpr BerTag TAG_OCTET_STRING = TagOf(0x04);
constexpr BerTag TAG_CONSTRUCTED_OCTET_STRING = TagOf(0x24);

struct Segment {
  const std::uint8_t* octets;
  std::uint32_t count;
};

struct OctetSegmentStack {
  std::vector<Segment> segments;
  std::uint32_t total = 0;

  void Push(const std::uint8_t* octets, std::uint32_t count) {
    if (segments.size() == segments.capacity()) {
      // Reserving here sets the steps, 128, 192, 256 and so on, instead of leaving them to
      // push_back.
      segments.reserve(segments.capacity() == 0 ? FIRST_CAPACITY : segments.capacity() + GROWTH);
    }
    segments.push_back({octets, count});
    total += count;
  }
};

OctetSegmentStack stack;

void TakeSegment(BerBuf& buffer, BerLen length) {
  BerLen left = length;
  // A request for 5 octets with 2 left pushes those 2, gets none the next time round and aborts. A
  // segment of length 0 pushes nothing.
  while (left != 0) {
    std::uint32_t count = left;
    const std::uint8_t* piece = BerBufGetSeg(buffer, count);
    if (count == 0) DecodeAbort(-18, "BDecConsOctetString: ERROR - attempt to decode past end of data\n");
    stack.Push(piece, count);
    left -= count;
  }
}

}  // namespace

void BDecConsOctetString(BerBuf& buffer, BerLen length, std::uint32_t& counter) {
  std::uint32_t own = 0;
  // The count in own covers tags and lengths too: with a length of 8, two segments of 2 octets
  // take it from 0 to 4 to 8, which ends the loop.
  while (length == BerIndefiniteLen || own < length) {
    const BerTag tag = BDecTag(buffer, own);
    if (tag == TAG_EOC && length == BerIndefiniteLen) {
      // The tag read has already taken the first zero octet, so only the second is left.
      BDecEocSecondOctet(buffer, own);
      break;
    }
    const BerLen segmentLength = BDecLen(buffer, own);
    if (tag == TAG_OCTET_STRING) {
      TakeSegment(buffer, segmentLength);
      own += segmentLength;
    } else if (tag == TAG_CONSTRUCTED_OCTET_STRING) {
      BDecConsOctetString(buffer, segmentLength, own);
    } else {
      DecodeAbort(-19,
                  "BDecConsOctetString: ERROR - decoded non-OCTET STRING tag inside a constructed OCTET STRING\n");
    }
  }
  counter += own;
}

void JoinOctetSegments(BerBuf& buffer, BerLen length, OctetString* value, std::uint32_t& counter) {
  stack.segments.clear();
  stack.total = 0;
  BDecConsOctetString(buffer, length, counter);
  value->count = stack.total;
  value->octets = static_cast<std::uint8_t*>(ScratchAllocOrAbort(std::size_t{stack.total} + 1));
  std::uint8_t* next = value->octets;
  for (const Segment& segment : stack.segments) {
    std::memcpy(next, segment.octets, segment.count);
    next += segment.count;
  }
}

std::size_t OctetSegmentStackCapacity() { return stack.segments.capacity(); }

}  // namespace dchmon
