// Bytes from hex text, for tests that write messages as they read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// "C0 21 01" gives C0, 21, 01; blanks are skipped.
std::vector<std::uint8_t> BytesOfHex(const std::string& hex);

}  // namespace testsupport
