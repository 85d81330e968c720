// Processes: the system process and the programs' processes.
#include "ntctl/process.h"

#include <atomic>
#include <cstring>

#include "nt/ke.h"
#include "ntctl/arena.h"
#include "ntctl/fatal.h"
#include "object_manager.h"
#include "process_state.h"

namespace {

// Has static storage, so it must not reach the deletes in EndProcess, which asserts against it.
EPROCESS systemProcess{"System", nullptr, nullptr};
std::atomic<void (*)(PEPROCESS)> endObserver{nullptr};

}  // namespace

PEPROCESS PsInitialSystemProcess = &systemProcess;

namespace ntctl {

PEPROCESS CreateProcess(const char* name) {
  auto* process = new EPROCESS{};
  // The zeroed EPROCESS supplies the final null byte, so a longer name is cut short but still
  // terminated.
  std::strncpy(process->ImageFileName, name, sizeof process->ImageFileName - 1);
  process->UserArena = CreateUserArena();
  process->Ki = new KiProcessState;
  process->Ki->handles = ObpCreateHandleTable();
  return process;
}

// Ends a process in a fixed order: wait for its threads, close its handles, tell the observer,
// then free its memory. The calling thread must not be acting in the process, whose EPROCESS is
// gone on return.
void EndProcess(PEPROCESS process) {
  NT_ASSERT_MSG(process != PsInitialSystemProcess, "EndProcess of the system process");
  NT_ASSERT_MSG(PsGetCurrentProcess() != process, "EndProcess of %s from a thread acting in it",
                process->ImageFileName);
  std::vector<PETHREAD> threads;
  {
    std::lock_guard<std::mutex> guard(process->Ki->lock);
    // Takes the list out so that the waits below run without the lock, which a thread still
    // running may need for StartProgramThread or ProgramThreadsOf.
    threads.swap(process->Ki->programThreads);
  }
  for (PETHREAD thread : threads) {
    KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
    // Drops the creation reference that StartProgramThread left in the list.
    ObDereferenceObject(thread);
  }
  {
    // The handles close in the process's context, as its own exit would close them.
    ProcessScope scope(process);
    ObpDestroyHandleTable(process->Ki->handles);
  }
  // By now the handles are closed, but the arena and the EPROCESS still exist for the observer to
  // look at.
  if (auto observer = endObserver.load()) observer(process);
  DestroyUserArena(process->UserArena);
  delete process->Ki;
  delete process;
}

void SetProcessEndObserver(void (*observer)(PEPROCESS process)) { endObserver = observer; }

PETHREAD StartProgramThread(PEPROCESS process, std::function<void()> body) {
  NT_ASSERT_MSG(process != nullptr && process != PsInitialSystemProcess, "StartProgramThread outside a program");
  PETHREAD thread;
  {
    std::lock_guard<std::mutex> guard(process->Ki->lock);
    // Numbered from 1 by the list's size. The lock covers both this and the push_back, so two
    // concurrent starts cannot get the same number.
    std::string name =
        std::string(process->ImageFileName) + " thread " + std::to_string(process->Ki->programThreads.size() + 1);
    thread = PspCreateThreadObject(process, std::move(name));
    NT_ASSERT_MSG(thread != nullptr, "StartProgramThread: no pool for the thread object of %s", process->ImageFileName);
    process->Ki->programThreads.push_back(thread);  // the creation reference, kept until the process ends
  }
  // Separate from the list's reference, so the returned thread outlives EndProcess until the
  // caller releases it.
  ObReferenceObject(thread);  // the caller's
  PspStartThread(thread, std::move(body));
  return thread;
}

std::vector<PETHREAD> ProgramThreadsOf(PEPROCESS process) {
  std::lock_guard<std::mutex> guard(process->Ki->lock);
  // Referenced under the lock, before EndProcess can take the list and drop its own references.
  // The caller must release each thread returned.
  for (PETHREAD thread : process->Ki->programThreads) ObReferenceObject(thread);
  return process->Ki->programThreads;
}

// Saves the thread's process, so scopes can nest. A scope must end on the thread that began it,
// since the destructor writes to the current thread.
ProcessScope::ProcessScope(PEPROCESS process) : previous_(PsGetCurrentThread()->Process) {
  PsGetCurrentThread()->Process = process;
}

ProcessScope::~ProcessScope() { PsGetCurrentThread()->Process = previous_; }

}  // namespace ntctl
