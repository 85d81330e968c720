// The names of variable-length elements by codeset and identifier; an
// element no row holds is "Unknown informationelement".
#pragma once

#include <cstdint>

namespace dchmon {

const char* Q931ElementName(std::uint8_t codeset, std::uint8_t identifier);
const char* Tr6ElementName(std::uint8_t codeset, std::uint8_t identifier);

}  // namespace dchmon
