// The names of the operations by local value and by object identifier, and
// of the problems a Reject component reports.
#pragma once

#include <span>

#include "ber/value_names.h"

namespace dchmon {

extern const std::span<const ValueName> OperationNames;
extern const std::span<const OidName> OperationOidNames;
extern const std::span<const ValueName> GeneralProblemNames;
extern const std::span<const ValueName> InvokeProblemNames;
extern const std::span<const ValueName> ReturnResultProblemNames;
extern const std::span<const ValueName> ReturnErrorProblemNames;

}  // namespace dchmon
