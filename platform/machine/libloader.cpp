// The Win32 module functions over the machine's loader, with the DLLs each
// process holds and their attach and detach.
#include "libloader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "machine/file_system.h"
#include "machine/last_error.h"
#include "machine/module_loader.h"
#include "machine/process_modules.h"
#include "nt/ps.h"

namespace {

// A DLL's entry: FALSE on attach refuses the load.
using PDLL_ENTRY = BOOLEAN (*)(HANDLE module, ULONG reason, PVOID reserved);

struct AttachedDll {
  machine::ModuleImage* image;
  unsigned loads;  // LoadLibrary calls not yet matched by FreeLibrary
};

struct ProcessModules {
  HMODULE program = nullptr;
  std::vector<AttachedDll> attached;  // in the order they attached
};

struct LoaderState {
  std::mutex lock;
  std::map<PEPROCESS, ProcessModules> processes;
};

LoaderState& State() {
  static auto* state = new LoaderState;
  return *state;
}

void SetError(DWORD error) { machine::SetMachineLastError(error); }

machine::ModuleImage* Image(HMODULE module) { return reinterpret_cast<machine::ModuleImage*>(module); }
HMODULE Handle(machine::ModuleImage* image) { return reinterpret_cast<HMODULE>(image); }

PDLL_ENTRY DllEntry(const machine::ModuleImage* image) {
  const ntctl::ModuleDescriptor& d = machine::ImageDescriptor(image);
  return d.kind == ntctl::ModuleKind::Dll ? reinterpret_cast<PDLL_ENTRY>(d.entry) : nullptr;
}

// Counts a load of an attached DLL up; false when it is not attached yet.
bool CountLoad(PEPROCESS process, machine::ModuleImage* image) {
  std::lock_guard guard(State().lock);
  for (AttachedDll& dll : State().processes[process].attached) {
    if (dll.image == image) return ++dll.loads, true;
  }
  return false;
}

// Counts a load down; true when that was the last and the DLL detaches.
bool CountFree(PEPROCESS process, machine::ModuleImage* image) {
  std::lock_guard guard(State().lock);
  auto& attached = State().processes[process].attached;
  auto it = std::find_if(attached.begin(), attached.end(), [&](const AttachedDll& dll) { return dll.image == image; });
  if (it == attached.end() || --it->loads > 0) return false;
  attached.erase(it);
  return true;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  PEPROCESS process = PsGetCurrentProcess();
  std::string error;
  machine::ModuleImage* image = lpLibFileName != nullptr
                                    ? machine::AcquireModuleImage(process, lpLibFileName, error)
                                    : nullptr;
  if (image == nullptr) {
    SetError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (machine::ImageDescriptor(image).kind == ntctl::ModuleKind::KernelDriver) {
    machine::ReleaseModuleImage(image);
    SetError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (CountLoad(process, image)) return Handle(image);
  // DllMain runs without any loader lock held, so a DLL that waits for
  // other threads or calls a driver in it cannot deadlock the loader.
  if (PDLL_ENTRY entry = DllEntry(image); entry != nullptr && !entry(Handle(image), DLL_PROCESS_ATTACH, nullptr)) {
    machine::ReleaseModuleImage(image);
    SetError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  std::lock_guard guard(State().lock);
  State().processes[process].attached.push_back({image, 1});
  return Handle(image);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  machine::ModuleImage* image = Image(hModule);
  if (image == nullptr || !machine::IsLoadedImage(PsGetCurrentProcess(), image)) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const auto word = reinterpret_cast<std::uintptr_t>(lpProcName);
  void* address = word <= 0xFFFF ? machine::FindExportByOrdinal(image, static_cast<USHORT>(word))
                                 : machine::FindExportByName(image, lpProcName);
  if (address == nullptr) {
    SetError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  PEPROCESS process = PsGetCurrentProcess();
  machine::ModuleImage* image = Image(hLibModule);
  if (image == nullptr || !machine::IsLoadedImage(process, image)) {
    SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (CountFree(process, image)) {
    if (PDLL_ENTRY entry = DllEntry(image)) entry(Handle(image), DLL_PROCESS_DETACH, nullptr);
  }
  machine::ReleaseModuleImage(image);
  return 1;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  PEPROCESS process = PsGetCurrentProcess();
  if (lpModuleName == nullptr) {
    std::lock_guard guard(State().lock);
    return State().processes[process].program;
  }
  machine::ModuleImage* image = machine::FindLoadedImage(process, lpModuleName);
  if (image == nullptr) SetError(ERROR_MOD_NOT_FOUND);
  return Handle(image);
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  PEPROCESS process = PsGetCurrentProcess();
  machine::ModuleImage* image = hModule != nullptr ? Image(hModule) : Image(GetModuleHandleA(nullptr));
  if (image == nullptr || !machine::IsLoadedImage(process, image)) {
    SetError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (nSize == 0) return 0;
  // The module's file as the machine keeps it, not the host's.
  const std::string name = machine::ModuleMachinePath(machine::ImageFileName(image));
  const DWORD copied = static_cast<DWORD>(std::min<std::size_t>(name.size(), nSize - 1));
  std::memcpy(lpFilename, name.data(), copied);
  lpFilename[copied] = '\0';
  return copied;
}

namespace machine {

void SetProcessProgram(PEPROCESS process, HMODULE module) {
  std::lock_guard guard(State().lock);
  State().processes[process].program = module;
}

void DetachProcessModules(PEPROCESS process) {
  ProcessModules modules;
  {
    std::lock_guard guard(State().lock);
    auto it = State().processes.find(process);
    if (it == State().processes.end()) return;
    modules = std::move(it->second);
    State().processes.erase(it);
  }
  for (auto it = modules.attached.rbegin(); it != modules.attached.rend(); ++it) {
    if (PDLL_ENTRY entry = DllEntry(it->image)) entry(Handle(it->image), DLL_PROCESS_DETACH, nullptr);
  }
  // A DLL loaded more often than freed is unloaded all the same.
  for (auto it = modules.attached.rbegin(); it != modules.attached.rend(); ++it) {
    for (unsigned i = 0; i < it->loads; ++i) ReleaseModuleImage(it->image);
  }
}

void NotifyThreadModules(PEPROCESS process, ULONG reason) {
  // Each DLL stays loaded while it is told, even if another thread frees it.
  std::vector<ModuleImage*> told;
  {
    std::lock_guard guard(State().lock);
    auto it = State().processes.find(process);
    if (it == State().processes.end()) return;
    for (const AttachedDll& dll : it->second.attached) {
      if (DllEntry(dll.image) == nullptr) continue;
      ReferenceModuleImage(dll.image);
      told.push_back(dll.image);
    }
  }
  if (reason == DLL_THREAD_DETACH) std::reverse(told.begin(), told.end());
  for (ModuleImage* image : told) {
    DllEntry(image)(Handle(image), reason, nullptr);
    ReleaseModuleImage(image);
  }
}

}  // namespace machine
