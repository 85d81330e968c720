// The system's message table: the texts of the Win32 errors, for
// FormatMessage with FORMAT_MESSAGE_FROM_SYSTEM.
#pragma once

#include <span>

#include "win32/base_types.h"

namespace win32 {

// The resource bytes of the table, in English (US).
std::span<const BYTE> SystemMessageTable();

}  // namespace win32
