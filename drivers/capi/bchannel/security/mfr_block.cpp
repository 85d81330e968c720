/*
 * Fills in the maker block and finds a maker element by its id.
 */
#include "mfr_block.h"

#include <cstring>

void MfrBlockWrite(UCHAR (&block)[MFR_BLOCK_LENGTH]) {
  static constexpr UCHAR MAKER_ELEMENT[] = {0xF0, 0x00, 0x0C, 0x00, 0x03, 'R', 'a', 'x', 0x01, 0x02, 0x00, 0x00};
  std::memset(block, 0, sizeof block);
  std::memcpy(block, MAKER_ELEMENT, sizeof MAKER_ELEMENT);
}

const UCHAR* FindByMakerId(const UCHAR* data, USHORT length, const UCHAR (&id)[3]) {
  if (data == nullptr) return nullptr;
  // With 5 octets in front and 3 for the id, data shorter than 8 octets is not compared.
  for (ULONG at = MFR_ID_OFFSET; at + sizeof id <= length; ++at) {
    if (std::memcmp(data + at, id, sizeof id) == 0) return data + at - MFR_ID_OFFSET;
  }
  return nullptr;
}
