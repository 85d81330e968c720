// The reserved window that MmMapIoSpace hands out addresses from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ntdef.h"

namespace hal {

// The physical address behind a register address, or none when `address`
// lies outside the window. Stops on an address inside the window that no
// live mapping covers, or an access that runs past its mapping.
std::optional<ULONGLONG> PhysicalOfRegister(const volatile void* address, std::size_t width, const char* caller);

// Mappings still in place, for the bus reset.
std::size_t LiveIoSpaceMappings();

}  // namespace hal
