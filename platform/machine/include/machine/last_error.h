// The Win32 error the loader and the service control manager report. They
// report through the Win32 layer's SetLastError once it installs itself
// here; the error is also kept per thread for MachineLastError.
#pragma once

#include <cstdint>

namespace machine {

using LastErrorSetter = void (*)(std::uint32_t error);
void SetLastErrorSetter(LastErrorSetter setter);
void SetMachineLastError(std::uint32_t error);
std::uint32_t MachineLastError();

}  // namespace machine
