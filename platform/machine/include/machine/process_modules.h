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
// A thread of `process` starts (DLL_THREAD_ATTACH, before its start routine)
// or ends by returning or ExitThread (DLL_THREAD_DETACH): every DLL the
// process holds is told on that thread, in load order for an attach and the
// reverse for a detach.
void NotifyThreadModules(PEPROCESS process, ULONG reason);

}  // namespace machine
