// The loader's side of a process: the program it runs and the DLLs it
// holds, for the machine that starts and ends programs.
#pragma once

#include "libloader.h"
#include "nt/ps.h"

namespace machine {

// Makes `module` the program of its process: GetModuleHandle(NULL) answers
// it. The machine calls it when it starts a program.
void SetProcessProgram(PEPROCESS process, HMODULE module);
// The end of a process: every DLL it still holds gets DLL_PROCESS_DETACH,
// the last loaded first, and is unloaded with its program image.
void DetachProcessModules(PEPROCESS process);

}  // namespace machine
