// CreateProcess, WinExec, process handles and exit codes.
#include <sys/stat.h>

#include <new>
#include <optional>

#include "machine/command_line.h"
#include "disk_files.h"
#include "machine/file_system.h"
#include "machine/module_loader.h"
#include "machine/outside_programs.h"
#include "machine/process_environment.h"
#include "machine/programs.h"
#include "nt/ex.h"
#include "nt/io.h"
#include "nt/ob.h"
#include "nt/ps.h"
#include "ntctl/fatal.h"
#include "ntctl/process.h"
#include "thread_ids.h"
#include "wait_objects.h"

namespace win32 {
namespace {

// Sharing the run keeps its exit code readable through a process handle after the program has
// ended.
struct ProcessObject {
  std::shared_ptr<machine::ProgramRun> run;
};

// The counterpart of the placement new in CreateProcessA: it drops the object's share of the run.
void DeleteProcessObject(PVOID object) { static_cast<ProcessObject*>(object)->~ProcessObject(); }

OBJECT_TYPE processType{"Process", nullptr, DeleteProcessObject, MakePoolTag("W32P")};

}  // namespace

POBJECT_TYPE ProcessObjectType = &processType;

// A process object is not waited on itself; a wait on its handle goes to what its run's Ended()
// returns. Any other object is its own wait target.
PVOID WaitTargetOf(PVOID object) {
  if (ObGetObjectType(object) == ProcessObjectType) return static_cast<ProcessObject*>(object)->run->Ended();
  return object;
}

}  // namespace win32

namespace {

// Sets the last error and hands back the failure value, so a failing path is a single return
// statement.
template <typename T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// A handle in the child's table to the object behind the caller's `handle`.
HANDLE InheritHandle(HANDLE handle, PEPROCESS child) {
  // "No handle" values pass through unchanged, so the child sees what the caller gave.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
  PVOID object = nullptr;
  // A handle that names no object becomes null in the child; the launch itself goes on.
  if (!NT_SUCCESS(ObReferenceObjectByHandle(handle, 0, nullptr, UserMode, &object, nullptr))) return nullptr;
  HANDLE inherited = nullptr;
  {
    // A new handle goes into the current process's table, so the child is made current just for
    // this call. The reference taken above keeps the object alive meanwhile.
    ntctl::ProcessScope scope(child);
    ObOpenObjectByPointer(object, UserMode, &inherited);
  }
  ObDereferenceObject(object);
  return inherited;
}

// The program a command names, as the table of the machine's modules and
// the outside-program table know it. A path must name a file of the machine.
bool FindProgram(const std::string& word, bool& ours, std::optional<machine::OutsideProgramStandIn>& standIn) {
  if (word.empty()) return Fail(ERROR_FILE_NOT_FOUND, false);
  // Only a word with a path in it is checked against the disk. A bare name such as "regedit" goes
  // straight to the tables.
  if (word.find_first_of("\\/:") != std::string::npos) {
    std::string file = word;
    // The dot is looked for in the last part only, so "C:\a.b\setup" still gets its ".exe".
    if (word.substr(word.find_last_of("\\/:") + 1).find('.') == std::string::npos) file += ".exe";
    machine::MachinePath path;
    if (!win32::ResolveCallerPath(file.c_str(), path)) return false;
    struct stat info {};
    if (stat(path.host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      // The parent directory decides the error. For a missing "C:\setup.exe" the parent exists and
      // the file is not found; for "C:\Nowhere\setup.exe" the path is not found.
      const std::string parent = path.host.substr(0, path.host.find_last_of('/'));
      return Fail(stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                              : ERROR_PATH_NOT_FOUND,
                  false);
    }
  }
  const std::string module = machine::FindModuleFile(word);
  if (!module.empty()) {
    const std::optional<machine::ModuleIdentity> identity = machine::PeekModule(module);
    // A module of another kind does not count as a program, and the search goes on to the
    // outside-program table.
    if (identity && identity->kind == ntctl::ModuleKind::Program) {
      ours = true;
      return true;
    }
  }
  standIn = machine::OutsideProgramFor(word);
  // A program in neither table stops the run with its name instead of returning an error the
  // caller might ignore.
  if (!standIn) {
    ntctl::Fatal("CreateProcess of \"%s\": no program of the project and none in the outside-program table",
                 word.c_str());
  }
  ours = false;
  return true;
}

}  // namespace

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                    LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  NT_ASSERT_MSG(lpEnvironment == nullptr, "CreateProcess with an environment block, which the stand-in does not provide");
  NT_ASSERT_MSG((dwCreationFlags & DEBUG_PROCESS) == 0, "CreateProcess of a process to debug");
  if (lpProcessInformation == nullptr || (lpApplicationName == nullptr && lpCommandLine == nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const std::string commandLine = lpCommandLine != nullptr ? lpCommandLine : lpApplicationName;
  std::size_t wordEnd = 0;
  // The line is split even when an application name is given: its first word is then not used to
  // find the program, but the arguments still begin after it.
  const std::string firstWord = machine::ProgramWord(commandLine, wordEnd);
  const std::string program = lpApplicationName != nullptr ? lpApplicationName : firstWord;
  bool ours = false;
  std::optional<machine::OutsideProgramStandIn> standIn;
  if (!FindProgram(program, ours, standIn)) return FALSE;

  PEPROCESS parent = PsGetCurrentProcess();
  machine::ProgramLaunch launch;
  launch.name = program;
  launch.arguments = machine::ArgumentWords(std::string_view(commandLine).substr(wordEnd));
  launch.commandLine = commandLine;
  launch.currentDirectory = machine::CurrentDirectoryOf(parent);
  if (lpCurrentDirectory != nullptr) {
    machine::MachinePath directory;
    if (!win32::ResolveCallerPath(lpCurrentDirectory, directory)) return FALSE;
    struct stat info {};
    // Checked before anything is started, so a bad directory leaves no process behind.
    if (stat(directory.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return Fail(ERROR_DIRECTORY, FALSE);
    }
    launch.currentDirectory = directory.machine;
  }
  launch.detached = (dwCreationFlags & DETACHED_PROCESS) != 0;
  if (!launch.detached) launch.console = machine::ConsoleOf(parent);
  if (!ours) {
    const machine::OutsideProgramCall call{machine::ModuleKey(program), commandLine, launch.currentDirectory};
    launch.standIn = [call, run = *standIn](int, char**) { return run(call); };
  }
  // Drawn before the launch so that the child's thread and the caller's PROCESS_INFORMATION carry
  // the same id.
  const DWORD threadId = win32::NewThreadId();
  // The child's first thread waits at a gate until its handles are in its
  // table; a suspended child waits there until ResumeThread.
  std::shared_ptr<win32::StartGate> gate = win32::NewStartGate();
  // Runs on the child's thread ahead of its main. The lambda shares the gate, which therefore
  // outlives this call if the child is still waiting.
  launch.beforeMain = [threadId, gate] {
    win32::SetCurrentThreadId(threadId);
    win32::WaitAtStartGate(*gate);
  };
  std::string error;
  std::shared_ptr<machine::ProgramRun> run = machine::StartProgram(launch, error);
  if (run == nullptr) return Fail(ERROR_BAD_EXE_FORMAT, FALSE);
  // Has to be done while the gate is shut: a running child could otherwise use its standard
  // handles before they are set.
  if (bInheritHandles && lpStartupInfo != nullptr && (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES)) {
    machine::StandardHandles handles;
    handles.Input = InheritHandle(lpStartupInfo->hStdInput, run->Process());
    handles.Output = InheritHandle(lpStartupInfo->hStdOutput, run->Process());
    handles.Error = InheritHandle(lpStartupInfo->hStdError, run->Process());
    handles.Set = true;
    machine::SetStandardHandlesOf(run->Process(), handles);
  }
  // A suspended child's gate is filed under its main thread for ResumeThread to open. Otherwise it
  // opens here, and the child may even end before this function returns; `run` keeps its state
  // available for the handles made below.
  if (dwCreationFlags & CREATE_SUSPENDED) {
    win32::RegisterStartGate(run->MainThread(), gate);
  } else {
    KeSetEvent(&gate->open, IO_NO_INCREMENT, FALSE);
  }

  PVOID body = nullptr;
  NTSTATUS status = ObCreateObject(win32::ProcessObjectType, sizeof(win32::ProcessObject), &body);
  NT_ASSERT_MSG(NT_SUCCESS(status), "no pool for a process object");
  // The object manager hands out raw memory, so the object is constructed in place and takes its
  // own share of the run.
  new (body) win32::ProcessObject{run};
  HANDLE processHandle = nullptr;
  status = ObInsertObject(body, UserMode, &processHandle);
  NT_ASSERT_MSG(NT_SUCCESS(status), "no handle for a process object");
  HANDLE threadHandle = nullptr;
  status = ObOpenObjectByPointer(run->MainThread(), UserMode, &threadHandle);
  NT_ASSERT_MSG(NT_SUCCESS(status), "no handle for a process's thread");
  *lpProcessInformation = {processHandle, threadHandle, run->ProcessId(), threadId};
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
  if (lpCmdLine == nullptr) return 0;
  // CreateProcessA takes a writable command line, so it gets a copy.
  std::string commandLine = lpCmdLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(uCmdShow);
  PROCESS_INFORMATION information{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &information)) {
    const DWORD error = GetLastError();
    // Results above 31 mean success to WinExec's callers, so both codes read as failures. Every
    // error but a missing path is reported as a missing file.
    return error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
  }
  // Nobody will use these handles, and closing them does not end the process.
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  // Any value above 31 would do, as it only signals success.
  return 33;
}

// Does not wait: while the process runs the code is STILL_ACTIVE, so a caller that needs the final
// code waits on the handle first.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto* process = static_cast<win32::ProcessObject*>(win32::ReferenceHandle(hProcess, win32::ProcessObjectType));
  if (process == nullptr) return FALSE;
  *lpExitCode = static_cast<DWORD>(process->run->ExitCode());
  ObDereferenceObject(process);
  return TRUE;
}

// The cast only fits the API's signature; the text belongs to the process's record and is not the
// caller's to change.
LPSTR GetCommandLineA() { return const_cast<LPSTR>(machine::CommandLineOf(PsGetCurrentProcess())); }

void ExitProcess(UINT uExitCode) { machine::ExitCurrentProgram(static_cast<int>(uExitCode)); }

DWORD GetCurrentProcessId() { return machine::ProcessIdOf(PsGetCurrentProcess()); }
