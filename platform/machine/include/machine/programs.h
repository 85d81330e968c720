// Programs as processes of the machine: started from a program module (or a
// stand-in for a program of the system that is not ours), running main on a
// thread of their own, and ended when main returns or ExitProcess is called:
// their DLLs detach, their handles close, and whoever waits on them sees the
// exit code.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/console.h"
#include "nt/ke.h"
#include "nt/ps.h"

namespace machine {

// The exit code of a process that is still running.
inline constexpr int kStillActive = 259;

struct ProgramLaunch {
  std::string name;                    // the program module, or the stand-in's name
  std::vector<std::string> arguments;  // after argv[0], which is `name`
  std::string commandLine;             // as GetCommandLine gives it; empty: built from the arguments
  std::string currentDirectory;        // empty: C:\ .
  std::shared_ptr<Console> console;    // null: the default console, unless detached
  bool detached = false;               // no console at all
  // Runs on the program's thread before main, in its process (the caller's
  // start gate, its standard handles).
  std::function<void()> beforeMain;
  // A stand-in for a program that is not ours; empty: load the module `name`.
  std::function<int(int argc, char** argv)> standIn;
  // Called with the exit code once the process has ended, before waiters
  // see the end.
  std::function<void(int exitCode)> afterEnd;
};

class ProgramRun;

// Loads and starts the program; null with `error` when the module is no
// program or cannot be loaded.
std::shared_ptr<ProgramRun> StartProgram(const ProgramLaunch& launch, std::string& error);

// ExitProcess: the calling program ends with `exitCode` now; its DLLs detach
// on this thread and its other threads end at their next wait. Returning
// from main does the same.
[[noreturn]] void ExitCurrentProgram(int exitCode);

// TerminateProcess: every thread of the program ends at its next wait and
// the process ends with `exitCode`; its DLLs are not told first.
void TerminateProgram(ProgramRun& run, int exitCode);

// The raw command line the process was started with, alive as long as the
// process; a process the machine did not start has its image name.
const char* CommandLineOf(PEPROCESS process);
// The process's id; 0 for a process the machine did not start.
ULONG ProcessIdOf(PEPROCESS process);

class ProgramRun {
 public:
  ~ProgramRun();
  PEPROCESS Process() const { return process_; }
  // Referenced as long as the run lives, also after the process ended.
  PETHREAD MainThread() const { return mainThread_; }
  ULONG ProcessId() const { return processId_; }
  // Set once the process has ended and its handles are closed.
  PKEVENT Ended() { return &ended_; }
  bool HasEnded();
  // kStillActive while the process runs.
  int ExitCode();

 private:
  friend std::shared_ptr<ProgramRun> StartProgram(const ProgramLaunch& launch, std::string& error);
  friend void EndProgramRun(const std::shared_ptr<ProgramRun>& run);
  friend void ExitCurrentProgram(int exitCode);
  friend void TerminateProgram(ProgramRun& run, int exitCode);
  friend const char* CommandLineOf(PEPROCESS process);
  friend int WaitForProgram(ProgramRun& run);
  ProgramRun() = default;

  PEPROCESS process_ = nullptr;
  PETHREAD mainThread_ = nullptr;
  // The system thread that ends the run; referenced so that a waiter can
  // see it gone before the machine checks for threads left over.
  PETHREAD reaper_ = nullptr;
  struct ModuleImage* image_ = nullptr;
  ULONG processId_ = 0;
  std::string commandLine_;
  KEVENT ended_;
  int exitCode_ = kStillActive;
  std::function<void(int)> afterEnd_;
};

// Waits for the program to end and for its reaper to be gone; on a virtual
// clock the clock moves on while the program waits for it.
int WaitForProgram(ProgramRun& run);

}  // namespace machine
