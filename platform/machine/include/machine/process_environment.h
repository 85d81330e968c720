// What the machine keeps for each program's process beside its modules: its
// current directory in the machine's file system.
#pragma once

#include <string>

#include "nt/ps.h"

namespace machine {

// A process the machine has not been told about starts in C:\.
inline constexpr char kDefaultCurrentDirectory[] = "C:\\";

std::string CurrentDirectoryOf(PEPROCESS process);
void SetCurrentDirectoryOf(PEPROCESS process, std::string directory);
// Drops what was kept for the process, at its end.
void ForgetProcessEnvironment(PEPROCESS process);

}  // namespace machine
