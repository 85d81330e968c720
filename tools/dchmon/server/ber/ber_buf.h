// The read cursor over one facility element's octets. Reading past the end
// never touches memory outside them: it yields 0 and sets the read-error
// flag, which stays set until the buffer is installed again; readers test
// it after reading.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dchmon {

struct BerBuf {
  const std::uint8_t* start = nullptr;
  const std::uint8_t* end = nullptr;
  const std::uint8_t* position = nullptr;
  std::uint32_t readError = 0;
};

void BerBufInstall(BerBuf& buffer, const std::uint8_t* data, std::size_t length);
std::uint8_t BerBufGetByte(BerBuf& buffer);
std::uint8_t BerBufPeekByte(BerBuf& buffer);
// The octets at the position, in place; count becomes what is there (at
// most the request) and the position moves past them.
const std::uint8_t* BerBufGetSeg(BerBuf& buffer, std::uint32_t& count);
// Copies count octets; sets the read-error flag when the data end first.
std::uint32_t BerBufCopy(std::uint8_t* destination, BerBuf& buffer, std::uint32_t count);
// Octets left after the position.
std::uint32_t BerBufRemaining(const BerBuf& buffer);

}  // namespace dchmon
