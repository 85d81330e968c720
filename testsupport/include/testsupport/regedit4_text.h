// Value texts of the REGEDIT4 format for tests that write a configuration.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A multi-string as REGEDIT4 writes it, hex(7) over 8-bit text with each
// entry and the list ended by a zero: {"ab"} is "hex(7):61,62,00,00".
std::string MultiSzValue(const std::vector<std::string>& entries);

// A DWORD as REGEDIT4 writes it: 1 is "dword:00000001".
std::string DwordValue(unsigned value);

}  // namespace testsupport
