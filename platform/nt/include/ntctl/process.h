// Programs: processes with their own user arena and handle table, and the
// threads that run their code.
#pragma once

#include <functional>
#include <vector>

#include "nt/ps.h"

namespace ntctl {

// A process named `name` (up to 15 characters kept) with a fresh user arena.
PEPROCESS CreateProcess(const char* name);
// Waits (bounded by real time, stopping loudly) for the process's program
// threads to end, closes every handle left in its table, and frees it with
// its arena.
void EndProcess(PEPROCESS process);

// Called by EndProcess once the process's handles are closed and before it
// goes, for what the machine keeps per process; one observer.
void SetProcessEndObserver(void (*observer)(PEPROCESS process));

// A platform thread of `process` running `body`; it counts for idleness.
// Returns the thread with a reference the caller drops (ObDereferenceObject)
// after waiting for it if it wants to.
PETHREAD StartProgramThread(PEPROCESS process, std::function<void()> body);

// The program threads started in `process`, each referenced for the caller
// to dereference.
std::vector<PETHREAD> ProgramThreadsOf(PEPROCESS process);

// Makes the current thread act in `process` while the scope lives (a test
// being "a program").
class ProcessScope {
 public:
  explicit ProcessScope(PEPROCESS process);
  ~ProcessScope();
  ProcessScope(const ProcessScope&) = delete;
  ProcessScope& operator=(const ProcessScope&) = delete;

 private:
  PEPROCESS previous_;
};

// Makes the nth PsCreateSystemThread from now fail (1 = the next one) with
// STATUS_INSUFFICIENT_RESOURCES; 0 clears it.
void FailSystemThreadCreation(unsigned nth);
}  // namespace ntctl
