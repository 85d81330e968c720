// Thread ids and start gates shared by CreateThread and CreateProcess.
#pragma once

#include <memory>

#include "nt/ke.h"
#include "nt/ps.h"
#include "windows.h"

namespace win32 {

DWORD NewThreadId();
// The id GetCurrentThreadId gives on the calling thread from now on.
void SetCurrentThreadId(DWORD id);

// Holds a thread created suspended until ResumeThread brings its count to 0.
struct StartGate {
  KEVENT open;
  DWORD suspendCount = 1;
};
std::shared_ptr<StartGate> NewStartGate();
// Lets ResumeThread on `thread` open the gate.
void RegisterStartGate(PETHREAD thread, std::shared_ptr<StartGate> gate);
// Waits at the gate; a terminated thread unwinds here.
void WaitAtStartGate(StartGate& gate);

}  // namespace win32
