#include "b_protocol_table.h"

#include "capi/capi_info.h"

namespace {

struct BProtocolTriple {
  USHORT b1;
  USHORT b2;
  USHORT b3;
};

// B1 0x8000 to 0x8003 are the driver's own protocols.
constexpr BProtocolTriple kBProtocolTable[] = {
    {0, 0, 0},      {0, 0, 1},      {0, 0, 2},      {0, 3, 2},      {0, 9, 0}, {0, 1, 0}, {3, 0, 0},
    {3, 0, 1},      {3, 0, 2},      {3, 3, 2},      {3, 9, 0},      {3, 1, 0}, {2, 1, 0}, {4, 4, 4},
    {4, 4, 5},      {7, 7, 7},      {7, 7, 0},      {8, 7, 7},      {8, 7, 0}, {8, 1, 7}, {8, 1, 0},
    {9, 7, 7},      {9, 7, 0},      {9, 1, 7},      {9, 1, 0},      {0x8003, 1, 0}, {1, 1, 0},
    {0x8001, 1, 0}, {6, 1, 0},      {0x8000, 1, 0},
};
static_assert(sizeof(kBProtocolTable) / sizeof(kBProtocolTable[0]) == 30);

}  // namespace

USHORT BProtocolCheck(USHORT b1, USHORT b2, USHORT b3) {
  for (const BProtocolTriple& triple : kBProtocolTable) {
    if (triple.b1 == b1 && triple.b2 == b2 && triple.b3 == b3) {
      return CAPI_NOERROR;
    }
  }
  return CAPI_B_COMBINATION_NOT_SUPPORTED;
}
