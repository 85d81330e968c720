// The ANY-table rows of the operation families: an operation with the
// local value N has its argument type under the key N, its result type
// under 100 + N and its error value under 200 + N; one with a global value
// has them under its object identifier with the arc 1, 2 or 3 appended.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "ber/asn_schema.h"

namespace dchmon {

// The object identifiers 0.4.0.359.1.N (CCBS) and 0.4.0.369.1.N (explicit
// call transfer) are 04 00 82 67 01 N and 04 00 82 71 01 N.
inline constexpr std::uint8_t CCBS_FAMILY = 0x67;
inline constexpr std::uint8_t ECT_FAMILY = 0x71;
inline constexpr std::uint8_t ARGUMENT_ARC = 1;
inline constexpr std::uint8_t RESULT_ARC = 2;
inline constexpr std::uint8_t ERROR_ARC = 3;
inline constexpr std::int32_t RESULT_KEY_OFFSET = 100;
inline constexpr std::int32_t ERROR_KEY_OFFSET = 200;

using OperationOid = std::array<std::uint8_t, 6>;
using OperationOidKey = std::array<std::uint8_t, 7>;

constexpr OperationOid GlobalOperation(std::uint8_t family, std::uint8_t n) {
  return {0x04, 0x00, 0x82, family, 0x01, n};
}
constexpr OperationOidKey GlobalOperationKey(std::uint8_t family, std::uint8_t n, std::uint8_t arc) {
  return {0x04, 0x00, 0x82, family, 0x01, n, arc};
}

struct IntRow {
  std::int32_t key;
  const AsnType* type;
};

struct OidRow {
  OperationOidKey key;
  const AsnType* type;
};

void RegisterRows(std::span<const IntRow> rows);
void RegisterRows(std::span<const OidRow> rows);

// Every row of every family, in the order of the families.
void RegisterOperationTypes();

}  // namespace dchmon
