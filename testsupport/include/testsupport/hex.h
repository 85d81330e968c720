// Bytes and numbers as hex text, for failure messages and for comparing
// byte strings so that a difference shows where it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

// Two upper-case figures a byte, separated by blanks: "C0 21 01".
std::string Hex(std::span<const std::uint8_t> bytes);

// Upper-case figures without a prefix, at least `figures` of them:
// HexNumber(0x21, 4) is "0021".
std::string HexNumber(unsigned long value, int figures = 1);

// The other way: "C0 21 01" gives C0, 21, 01; blanks are skipped.
std::vector<std::uint8_t> BytesOfHex(const std::string& hex);

}  // namespace testsupport
