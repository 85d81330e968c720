#include "b_protocol_table.h"

#include <span>

#include "capi/capi_bytes.h"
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

USHORT BProtocolRead(const StructRef& protocol, BProtocolWords* words) {
  *words = {};
  if (protocol.length == 0) return CAPI_NOERROR;
  if (protocol.length < 6) return CAPI_ILLEGAL_PARAMETER_CODING;
  CapiByteReader reader(std::span(protocol.content, protocol.length));
  *words = {reader.Word(0), reader.Word(2), reader.Word(4)};
  const bool manufacturerB1 = words->b1 >= 0x8000 && words->b1 <= 0x8003;
  if (!manufacturerB1 && (B1_PROTOCOL_MASK & (1u << (words->b1 % 32))) == 0) return CAPI_B1_NOT_SUPPORTED;
  if (words->b2 != 0x8002 && (B2_PROTOCOL_MASK & (1u << (words->b2 % 32))) == 0) return CAPI_B2_NOT_SUPPORTED;
  if ((B3_PROTOCOL_MASK & (1u << (words->b3 % 32))) == 0) return CAPI_B3_NOT_SUPPORTED;
  return BProtocolCheck(words->b1, words->b2, words->b3);
}
