// The ROSE components of a Facility element: Invoke, Return result, Return
// error and Reject, each shown on its own lines with the operation, error
// and problem names, the arguments and results decoded by the types the
// ANY table holds for their operation.
#pragma once

#include <cstdint>

#include "ber/ber_buf.h"
#include "ber/tags.h"

namespace dchmon {

void DecodeRoseComponent(BerBuf& buffer, std::uint32_t& counter);
void DecodeInvoke(BerBuf& buffer, BerLen length, std::uint32_t& counter);
void DecodeReturnResult(BerBuf& buffer, BerLen length, std::uint32_t& counter);
void DecodeRoseResult(BerBuf& buffer, BerLen length, std::uint32_t& counter);
void DecodeReturnError(BerBuf& buffer, BerLen length, std::uint32_t& counter);
void DecodeReject(BerBuf& buffer, BerLen length, std::uint32_t& counter);
void DecodeRejectInvokeId(BerBuf& buffer, BerTag tag, BerLen length, std::uint32_t& counter);
void DecodeRejectProblem(BerBuf& buffer, BerTag tag, BerLen length, std::uint32_t& counter);

}  // namespace dchmon
