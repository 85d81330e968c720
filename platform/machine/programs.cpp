// Programs as processes: start, the main thread, the end and its reaper.
#include "machine/programs.h"

#include <atomic>
#include <map>
#include <mutex>

#include "machine/module_loader.h"
#include "machine/process_environment.h"
#include "machine/process_modules.h"
#include "nt/ob.h"
#include "ntctl/clock.h"
#include "ntctl/fatal.h"
#include "ntctl/process.h"
#include "ntctl/thread_termination.h"

namespace machine {
namespace {

struct RunTable {
  std::mutex lock;
  std::map<PEPROCESS, std::shared_ptr<ProgramRun>> running;
};

RunTable& Runs() {
  static auto* table = new RunTable;
  return *table;
}

std::atomic<ULONG> nextProcessId{0x40};

std::shared_ptr<ProgramRun> RunOf(PEPROCESS process) {
  std::lock_guard guard(Runs().lock);
  auto found = Runs().running.find(process);
  return found == Runs().running.end() ? nullptr : found->second;
}

// The platform's command line from arguments: each quoted when it holds a
// blank or is empty.
std::string JoinCommandLine(const std::string& name, const std::vector<std::string>& arguments) {
  std::string line = name;
  for (const std::string& argument : arguments) {
    line += ' ';
    const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    line += quote ? "\"" + argument + "\"" : argument;
  }
  return line;
}

// The process's threads but the caller end at their next wait.
void EndOtherThreads(PEPROCESS process, int exitCode) {
  for (PETHREAD thread : ntctl::ProgramThreadsOf(process)) {
    if (thread != PsGetCurrentThread()) ntctl::TerminateThread(thread, exitCode);
    ObDereferenceObject(thread);
  }
}

}  // namespace

ProgramRun::~ProgramRun() {
  if (mainThread_ != nullptr) ObDereferenceObject(mainThread_);
  if (reaper_ != nullptr) ObDereferenceObject(reaper_);
}

bool ProgramRun::HasEnded() { return KeReadStateEvent(&ended_) != 0; }

int ProgramRun::ExitCode() {
  std::lock_guard guard(Runs().lock);
  return exitCode_;
}

// The process's last thread has ended: what it held goes, and waiters see
// the end. Runs on a system thread of the machine's.
void EndProgramRun(const std::shared_ptr<ProgramRun>& run) {
  KeWaitForSingleObject(run->mainThread_, Executive, KernelMode, FALSE, nullptr);
  // The program's image goes only once no thread of it runs: a thread still
  // returning through the program's code would run in unmapped memory.
  // A thread may start another on its way out, so the list is read again
  // until it holds no more than those seen ended.
  for (std::size_t seen = 0;;) {
    const std::vector<PETHREAD> threads = ntctl::ProgramThreadsOf(run->process_);
    const bool more = threads.size() > seen;
    seen = threads.size();
    for (PETHREAD thread : threads) {
      if (more) KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
      ObDereferenceObject(thread);
    }
    if (!more) break;
  }
  {
    // A process terminated from outside still holds its DLLs.
    ntctl::ProcessScope scope(run->process_);
    DetachProcessModules(run->process_);
  }
  PEPROCESS process = run->process_;
  {
    std::lock_guard guard(Runs().lock);
    Runs().running.erase(process);
    run->process_ = nullptr;
  }
  if (run->image_ != nullptr) ReleaseModuleImage(run->image_);
  ntctl::EndProcess(process);
  if (run->afterEnd_) run->afterEnd_(run->ExitCode());
  KeSetEvent(&run->ended_, 0, FALSE);
}

std::shared_ptr<ProgramRun> StartProgram(const ProgramLaunch& launch, std::string& error) {
  std::shared_ptr<ProgramRun> run(new ProgramRun);
  KeInitializeEvent(&run->ended_, NotificationEvent, FALSE);
  run->process_ = ntctl::CreateProcess(ModuleKey(launch.name).c_str());
  using Main = int (*)(int, char**);
  std::function<int(int, char**)> main = launch.standIn;
  if (!main) {
    run->image_ = AcquireModuleImage(run->process_, launch.name, error);
    if (run->image_ != nullptr && ImageDescriptor(run->image_).kind != ntctl::ModuleKind::Program) {
      error = "module " + ModuleKey(launch.name) + " is not a program";
      ReleaseModuleImage(run->image_);
      run->image_ = nullptr;
    }
    if (run->image_ == nullptr) {
      ntctl::EndProcess(run->process_);
      return nullptr;
    }
    SetProcessProgram(run->process_, reinterpret_cast<HMODULE>(run->image_));
    main = reinterpret_cast<Main>(ImageDescriptor(run->image_).entry);
  }
  run->afterEnd_ = launch.afterEnd;
  run->processId_ = nextProcessId.fetch_add(4);
  run->commandLine_ = launch.commandLine.empty() ? JoinCommandLine(launch.name, launch.arguments) : launch.commandLine;
  SetCurrentDirectoryOf(run->process_, launch.currentDirectory.empty() ? kDefaultCurrentDirectory
                                                                        : launch.currentDirectory);
  if (launch.detached) {
    AttachConsole(run->process_, nullptr);
  } else if (launch.console) {
    AttachConsole(run->process_, launch.console);
  }
  {
    std::lock_guard guard(Runs().lock);
    Runs().running[run->process_] = run;
  }
  std::vector<std::string> argvText{launch.name};
  argvText.insert(argvText.end(), launch.arguments.begin(), launch.arguments.end());
  PEPROCESS process = run->process_;
  ProgramRun* self = run.get();
  run->mainThread_ = ntctl::StartProgramThread(process, [self, process, main, argvText, before = launch.beforeMain] {
    if (before) before();
    ntctl::UnwindIfTerminating();
    std::vector<std::string> texts = argvText;
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int exitCode = main(static_cast<int>(texts.size()), argv.data());
    {
      std::lock_guard guard(Runs().lock);
      if (self->exitCode_ == kStillActive) self->exitCode_ = exitCode;
    }
    // Returning from main ends the process as ExitProcess does: its DLLs
    // detach on this thread and its other threads end.
    DetachProcessModules(process);
    EndOtherThreads(process, exitCode);
  });
  // ExitProcess from another thread ends the main thread at its next wait.
  ntctl::AllowTermination(run->mainThread_);
  // The reaper waits for the main thread, which holds the process.
  HANDLE reaper = nullptr;
  auto* held = new std::shared_ptr<ProgramRun>(run);
  const NTSTATUS status = PsCreateSystemThread(
      &reaper, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
      [](PVOID context) {
        auto* runHeld = static_cast<std::shared_ptr<ProgramRun>*>(context);
        EndProgramRun(*runHeld);
        delete runHeld;
      },
      held);
  NT_ASSERT_MSG(NT_SUCCESS(status), "no thread to end program %s with (0x%08X)", launch.name.c_str(),
                static_cast<unsigned>(status));
  ObReferenceObjectByHandle(reaper, 0, *PsThreadType, KernelMode, reinterpret_cast<PVOID*>(&run->reaper_), nullptr);
  ZwClose(reaper);
  return run;
}

namespace {

void WaitMovingVirtualClock(PVOID object) {
  // On a virtual clock the machine's time moves only while someone moves
  // it: the program's waits would never end if this wait held it still.
  if (ntctl::GetClockMode() == ntctl::ClockMode::Virtual) {
    LARGE_INTEGER now{};
    while (KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &now) == STATUS_TIMEOUT) {
      ntctl::AdvanceClock(10 * ntctl::kClockMillisecond);
    }
  } else {
    // A person keeps an interactive program for as long as they like; the
    // host's thread is no thread of the machine's, whose unbounded waits
    // count as a hang, so it waits in steps.
    LARGE_INTEGER step{};
    step.QuadPart = -ntctl::kClockSecond;
    while (KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &step) == STATUS_TIMEOUT) {
    }
  }
}

}  // namespace

int WaitForProgram(ProgramRun& run) {
  WaitMovingVirtualClock(run.Ended());
  // The reaper still holds the run for a moment after it set the event.
  WaitMovingVirtualClock(run.reaper_);
  return run.ExitCode();
}

void ExitCurrentProgram(int exitCode) {
  PEPROCESS process = PsGetCurrentProcess();
  std::shared_ptr<ProgramRun> run = RunOf(process);
  NT_ASSERT_MSG(run != nullptr, "ExitProcess in %s, which the machine did not start", process->ImageFileName);
  {
    std::lock_guard guard(Runs().lock);
    if (run->exitCode_ == kStillActive) run->exitCode_ = exitCode;
  }
  DetachProcessModules(process);
  EndOtherThreads(process, exitCode);
  PsTerminateSystemThread(exitCode);
}

void TerminateProgram(ProgramRun& run, int exitCode) {
  // The lock keeps the process from ending under the loop.
  std::lock_guard guard(Runs().lock);
  if (run.process_ == nullptr) return;
  if (run.exitCode_ == kStillActive) run.exitCode_ = exitCode;
  EndOtherThreads(run.process_, exitCode);
}

const char* CommandLineOf(PEPROCESS process) {
  // The run stays in the table until the process has ended.
  std::shared_ptr<ProgramRun> run = RunOf(process);
  return run != nullptr ? run->commandLine_.c_str() : process->ImageFileName;
}

}  // namespace machine

namespace machine {

ULONG ProcessIdOf(PEPROCESS process) {
  std::shared_ptr<ProgramRun> run = RunOf(process);
  return run != nullptr ? run->ProcessId() : 0;
}

}  // namespace machine
