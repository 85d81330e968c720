// The names of layer-3 message types, one table per message set; a type no
// row holds gives "???".
#pragma once

#include <cstdint>

namespace dchmon {

const char* Q931MessageName(std::uint8_t type);
const char* EscapeMessageName(std::uint8_t type);
const char* L3ManagerMessageName(std::uint8_t type);
const char* N0MessageName(std::uint8_t type);
const char* N1MessageName(std::uint8_t type);

}  // namespace dchmon
