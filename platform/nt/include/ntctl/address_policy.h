// The address-validity policy that tests set for MmIsAddressValid.
#pragma once

#include <cstddef>

namespace ntctl {

// MmIsAddressValid answers FALSE inside a marked range until it is unmarked.
// Marks may overlap; each is removed by the same (p, len) it was made with.
void MarkAddressRangeInvalid(const void* p, std::size_t len);
void UnmarkAddressRangeInvalid(const void* p, std::size_t len);

}  // namespace ntctl
