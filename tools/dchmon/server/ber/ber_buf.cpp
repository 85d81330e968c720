/*
 * Moves a position through octets that the caller owns and must keep alive, as nothing is copied
 * on installing. The single-octet readers and BerBufCopy flag a read that runs out of data, while
 * BerBufGetSeg only shortens the count, so its callers must compare counts instead.
 */
#include "ber_buf.h"

#include <cstring>

namespace dchmon {

void BerBufInstall(BerBuf& buffer, const std::uint8_t* data, std::size_t length) {
  buffer.start = data;
  buffer.end = data + length;
  buffer.position = data;
  buffer.readError = 0;
}

std::uint8_t BerBufGetByte(BerBuf& buffer) {
  if (buffer.position >= buffer.end) {
    buffer.readError = 1;
    return 0;
  }
  return *buffer.position++;
}

std::uint8_t BerBufPeekByte(BerBuf& buffer) {
  if (buffer.position >= buffer.end) {
    buffer.readError = 1;
    return 0;
  }
  return *buffer.position;
}

const std::uint8_t* BerBufGetSeg(BerBuf& buffer, std::uint32_t& count) {
  const std::uint32_t available = BerBufRemaining(buffer);
  if (count > available) count = available;
  if (count == 0) return nullptr;
  const std::uint8_t* segment = buffer.position;
  buffer.position += count;
  return segment;
}

std::uint32_t BerBufCopy(std::uint8_t* destination, BerBuf& buffer, std::uint32_t count) {
  std::uint32_t got = count;
  const std::uint8_t* segment = BerBufGetSeg(buffer, got);
  // The segment is null when nothing is left, and memcpy must not be given it.
  if (got != 0) std::memcpy(destination, segment, got);
  if (got < count) buffer.readError = 1;
  return got;
}

std::uint32_t BerBufRemaining(const BerBuf& buffer) {
  return static_cast<std::uint32_t>(buffer.end - buffer.position);
}

}  // namespace dchmon
