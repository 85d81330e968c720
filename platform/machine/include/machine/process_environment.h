// What the machine keeps for each program's process beside its modules: its
// current directory in the machine's file system and its standard handles.
#pragma once

#include <string>

#include "nt/ps.h"

namespace machine {

// A process the machine has not been told about starts in C:\.
inline constexpr char kDefaultCurrentDirectory[] = "C:\\";

std::string CurrentDirectoryOf(PEPROCESS process);
void SetCurrentDirectoryOf(PEPROCESS process, std::string directory);
// The handles GetStdHandle gives; `Set` is false until the process has
// them (made on first use from its console, or given by its starter).
struct StandardHandles {
  void* Input = nullptr;
  void* Output = nullptr;
  void* Error = nullptr;
  bool Set = false;
};
StandardHandles StandardHandlesOf(PEPROCESS process);
void SetStandardHandlesOf(PEPROCESS process, const StandardHandles& handles);

// Drops what was kept for the process; done by itself when it ends.
void ForgetProcessEnvironment(PEPROCESS process);

}  // namespace machine
