// Threads of the calling process, started as the platform's program threads;
// the process's DLLs hear of each one that starts and ends, unless it is
// terminated.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "machine/process_modules.h"
#include "nt/io.h"
#include "nt/ps.h"
#include "ntctl/process.h"
#include "ntctl/thread_termination.h"
#include "thread_ids.h"
#include "wait_objects.h"

namespace {

using win32::StartGate;

// Guards `gates` and the suspend counts of the gates in it. It is not recursive, so code that runs
// under it must not call RegisterStartGate or ResumeThread.
std::mutex gatesLock;
// The key is a bare pointer that holds no reference. The gate is shared with the start code of the
// thread, so erasing an entry leaves a gate that is still being waited at alive.
std::map<PETHREAD, std::shared_ptr<StartGate>> gates;

// Ids run 4, 8, 12 and so on; 0 is left to mean that a thread has none yet.
std::atomic<DWORD> nextThreadId{4};
thread_local DWORD currentThreadId = 0;

}  // namespace

namespace win32 {

DWORD NewThreadId() { return nextThreadId.fetch_add(4); }

void SetCurrentThreadId(DWORD id) { currentThreadId = id; }

std::shared_ptr<StartGate> NewStartGate() {
  auto gate = std::make_shared<StartGate>();
  // A notification event stays signalled once set, so a thread that reaches the gate after it was
  // opened passes straight through.
  KeInitializeEvent(&gate->open, NotificationEvent, FALSE);
  return gate;
}

void RegisterStartGate(PETHREAD thread, std::shared_ptr<StartGate> gate) {
  std::lock_guard guard(gatesLock);
  gates[thread] = std::move(gate);
}

void WaitAtStartGate(StartGate& gate) {
  // Has to live across the wait: it makes this a place where a terminated thread may unwind.
  ntctl::UnwindPoint point;
  KeWaitForSingleObject(&gate.open, Executive, UserMode, FALSE, nullptr);
}

}  // namespace win32

namespace {

// Null if the handle does not give a thread; otherwise the caller owns a reference and must drop
// it.
PETHREAD ReferenceThread(HANDLE handle) {
  return static_cast<PETHREAD>(win32::ReferenceHandle(handle, *PsThreadType));
}

// Drops the reference on leaving, also when the current thread unwinds.
struct ThreadReference {
  PETHREAD thread;
  ~ThreadReference() {
    if (thread != nullptr) ObDereferenceObject(thread);
  }
};

// The platform's priorities around the normal 8: idle is 1, time-critical 15.
KPRIORITY KernelPriority(int priority) {
  // The two extremes do not fit the sum: idle (-15) would give -7 and time-critical (15) would
  // give 23. The others do, for example highest (2) gives 10.
  if (priority == THREAD_PRIORITY_IDLE) return 1;
  if (priority == THREAD_PRIORITY_TIME_CRITICAL) return 15;
  return 8 + priority;
}

// The inverse of KernelPriority: 10 gives 2 and 6 gives -2, and neither 1 nor 15 falls in that
// range.
int Win32Priority(KPRIORITY priority) {
  if (priority == 1) return THREAD_PRIORITY_IDLE;
  if (priority == 15) return THREAD_PRIORITY_TIME_CRITICAL;
  return priority - 8;
}

}  // namespace

// The security attributes and the stack size have no effect.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  const DWORD id = win32::NewThreadId();
  std::shared_ptr<StartGate> gate;
  if (dwCreationFlags & CREATE_SUSPENDED) gate = win32::NewStartGate();
  // The gate is registered before the thread can look for it.
  std::unique_lock registering(gatesLock);
  // The lambda copies what it captures, so the thread does not depend on this call's locals and
  // shares ownership of its gate.
  PETHREAD thread = ntctl::StartProgramThread(PsGetCurrentProcess(), [=] {
    currentThreadId = id;
    if (gate) win32::WaitAtStartGate(*gate);
    // Ends a thread terminated before it got going, so the DLLs hear nothing of it.
    ntctl::UnwindIfTerminating();
    machine::NotifyThreadModules(PsGetCurrentProcess(), DLL_THREAD_ATTACH);
    const DWORD exitCode = lpStartAddress(lpParameter);
    // Reached only if the routine returns; ExitThread passes its code and sends the detach notice
    // itself.
    PsGetCurrentThread()->ExitStatus = static_cast<NTSTATUS>(exitCode);
    machine::NotifyThreadModules(PsGetCurrentProcess(), DLL_THREAD_DETACH);
  });
  if (gate) gates[thread] = gate;
  registering.unlock();
  // Without this ntctl::TerminateThread refuses the thread, so it comes before the caller gets a
  // handle.
  ntctl::AllowTermination(thread);
  HANDLE handle = nullptr;
  NTSTATUS status = ObOpenObjectByPointer(thread, UserMode, &handle);
  ObDereferenceObject(thread);
  if (!NT_SUCCESS(status)) {
    win32::SetLastErrorFromStatus(status);
    return nullptr;
  }
  if (lpThreadId != nullptr) *lpThreadId = id;
  return handle;
}

// Returns the count before the call: 1 for a thread created suspended, 0 for one without a gate,
// and -1 for a bad handle.
DWORD ResumeThread(HANDLE hThread) {
  PETHREAD thread = ReferenceThread(hThread);
  if (thread == nullptr) return static_cast<DWORD>(-1);
  DWORD previous = 0;
  {
    std::lock_guard guard(gatesLock);
    auto found = gates.find(thread);
    if (found != gates.end()) {
      previous = found->second->suspendCount;
      // From 1 to 0 the gate opens and its entry goes, so a further call finds no gate and returns
      // 0.
      if (--found->second->suspendCount == 0) {
        KeSetEvent(&found->second->open, IO_NO_INCREMENT, FALSE);
        gates.erase(found);
      }
    }
  }
  ObDereferenceObject(thread);
  return previous;
}

void ExitThread(DWORD dwExitCode) {
  // Comes first because PsTerminateSystemThread does not return.
  machine::NotifyThreadModules(PsGetCurrentProcess(), DLL_THREAD_DETACH);
  PsTerminateSystemThread(static_cast<NTSTATUS>(dwExitCode));
}

BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  ThreadReference reference{ReferenceThread(hThread)};
  if (reference.thread == nullptr) return FALSE;
  {
    // A suspended thread ends at its gate; nothing resumes it any more.
    std::lock_guard guard(gatesLock);
    gates.erase(reference.thread);
  }
  // Called after gatesLock is released, since the call does not come back when a thread terminates
  // itself.
  if (!ntctl::TerminateThread(reference.thread, static_cast<NTSTATUS>(dwExitCode))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Gives STILL_ACTIVE (259) until the thread has ended, so a thread that exits with 259 looks as if
// it were running.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  PETHREAD thread = ReferenceThread(hThread);
  if (thread == nullptr) return FALSE;
  // A poll orders this read after the thread's last write of its status.
  LARGE_INTEGER now{};
  const bool ended = KeWaitForSingleObject(thread, Executive, UserMode, FALSE, &now) == STATUS_SUCCESS;
  *lpExitCode = ended ? static_cast<DWORD>(thread->ExitStatus) : STILL_ACTIVE;
  ObDereferenceObject(thread);
  return TRUE;
}

// A thread that was given no id gets one on its first call and keeps it.
DWORD GetCurrentThreadId() {
  if (currentThreadId == 0) currentThreadId = win32::NewThreadId();
  return currentThreadId;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  // Accepts -2 to 2 and the two extremes. The check precedes the handle lookup, so a bad priority
  // is reported even with a bad handle.
  if (nPriority != THREAD_PRIORITY_IDLE && nPriority != THREAD_PRIORITY_TIME_CRITICAL &&
      (nPriority < THREAD_PRIORITY_LOWEST || nPriority > THREAD_PRIORITY_HIGHEST)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PETHREAD thread = ReferenceThread(hThread);
  if (thread == nullptr) return FALSE;
  KeSetPriorityThread(thread, KernelPriority(nPriority));
  ObDereferenceObject(thread);
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  PETHREAD thread = ReferenceThread(hThread);
  if (thread == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
  const int priority = Win32Priority(KeQueryPriorityThread(thread));
  ObDereferenceObject(thread);
  return priority;
}
