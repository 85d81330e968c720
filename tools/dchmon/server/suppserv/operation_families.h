// The types and ANY-table rows of each operation family.
#pragma once

#include <span>

#include "ber/asn_schema.h"
#include "operation_rows.h"

namespace dchmon {

extern const std::span<const OidRow> EctRows;
extern const std::span<const OidRow> CcbsRows;
extern const std::span<const IntRow> DiversionRows;
extern const std::span<const IntRow> ErrorIntRows;
extern const std::span<const OidRow> ErrorOidRows;
extern const std::span<const IntRow> AocRows;
extern const std::span<const IntRow> ConferenceRows;

}  // namespace dchmon
