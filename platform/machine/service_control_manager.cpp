// The service control manager's handles and calls. Kernel driver services
// go to the machine's service table, own-process services to their
// programs.
#include "service_control_manager.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "machine/last_error.h"
#include "machine/own_process_services.h"
#include "machine/service_table.h"
#include "machine/text_conversion.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"
#include "ntctl/machine_registry.h"

namespace {

// What a handle stands for. A manager's handle has an empty service name, which CloseServiceHandle
// uses to tell that there is no service to delete.
struct ScObject {
  bool manager;
  std::u16string service;  // its name as the registry keeps it
  DWORD access;
};

// One lock guards both the handles and the delete marks. It is not recursive, so it must be
// released before calling a helper here that takes it, such as IsMarked or DeleteIfUnused.
struct ScState {
  std::mutex lock;
  std::map<std::uintptr_t, ScObject> handles;
  // Values go 4, 8, 12 and are not handed out again after a close, so a stale handle is not
  // mistaken for a newer one, and null is not a handle.
  std::uintptr_t next = 4;
  std::set<std::u16string> markedForDelete;  // folded to lower case
};

ScState& State() {
  static auto* state = new ScState;
  return *state;
}

// Lets a call set the last error and return its failure value in one statement. SC_HANDLE callers
// name the type, as it cannot be deduced from nullptr.
template <typename T>
T Fail(DWORD error, T result) {
  machine::SetMachineLastError(error);
  return result;
}

SC_HANDLE NewHandle(ScObject object) {
  std::lock_guard guard(State().lock);
  const std::uintptr_t value = State().next;
  State().next += 4;
  State().handles.emplace(value, std::move(object));
  return reinterpret_cast<SC_HANDLE>(value);
}

// The object behind a handle of the wanted kind, copied out.
bool Lookup(SC_HANDLE handle, bool manager, ScObject& object) {
  std::lock_guard guard(State().lock);
  auto it = State().handles.find(reinterpret_cast<std::uintptr_t>(handle));
  // A handle of the other kind counts as unknown, so a manager handle passed to StartServiceA
  // gives ERROR_INVALID_HANDLE.
  if (it == State().handles.end() || it->second.manager != manager) return false;
  // The copy stays usable after the lock is released, even if another thread closes the handle
  // meanwhile.
  object = it->second;
  return true;
}

bool IsMarked(std::u16string_view name) {
  std::lock_guard guard(State().lock);
  return State().markedForDelete.count(machine::FoldedCase(name)) != 0;
}

std::u16string ServicePath(std::u16string_view name) {
  return std::u16string(machine::kServicesPath) + u"\\" + std::u16string(name);
}

// The service's entry; false when it has none.
bool FindEntry(std::u16string_view name, machine::ServiceEntry& found) {
  for (const machine::ServiceEntry& entry : machine::ReadServiceEntries()) {
    if (machine::EqualsNoCase(entry.Name, name)) {
      found = entry;
      return true;
    }
  }
  return false;
}

// False also for a service with no entry, which callers then treat as a driver. The type must
// match exactly, with no further flag bits set.
bool IsOwnProcess(std::u16string_view name) {
  machine::ServiceEntry entry;
  return FindEntry(name, entry) && entry.Type == SERVICE_WIN32_OWN_PROCESS;
}

DWORD CurrentState(std::u16string_view name) {
  if (IsOwnProcess(name)) return machine::OwnProcessServiceStatus(name).dwCurrentState;
  return static_cast<DWORD>(machine::QueryDriverServiceState(name));
}

// The access a control needs from the service's handle; 0 for a code
// ControlService does not send.
DWORD AccessForControl(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP: return SERVICE_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: return SERVICE_PAUSE_CONTINUE;
    case SERVICE_CONTROL_INTERROGATE: return SERVICE_INTERROGATE;
    // User codes run from 128 to 255, both included. 100, 256 and SERVICE_CONTROL_SHUTDOWN all
    // give 0, which ControlService turns into ERROR_INVALID_PARAMETER before it looks at the
    // handle's rights.
    default: return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL : 0;
  }
}

// A marked service goes once it is stopped and no handle refers to it.
void DeleteIfUnused(const std::u16string& name) {
  {
    // The lock covers the mark and handle checks and is released before the state and the registry
    // are consulted.
    std::lock_guard guard(State().lock);
    if (State().markedForDelete.count(machine::FoldedCase(name)) == 0) return;
    for (const auto& [value, object] : State().handles) {
      if (!object.manager && machine::EqualsNoCase(object.service, name)) return;
    }
  }
  // A service still running at its last close keeps its key and its mark; closing a later handle
  // to it, once it has stopped, tries again.
  if (CurrentState(name) != SERVICE_STOPPED) return;
  registry::Change change;
  change.kind = registry::Change::Kind::DeleteTree;
  change.path = ServicePath(name);
  ntctl::MachineRegistry().ApplyChanges({&change, 1});
  std::lock_guard guard(State().lock);
  // The mark goes after the key. A CreateServiceA that comes in between is told the service is
  // marked for delete, and does not write a new key while the old one is being removed.
  State().markedForDelete.erase(machine::FoldedCase(name));
}

// An own-process service supplies its whole status. For a driver it is put together from the
// registry's type and the service table's state, with the remaining fields zero.
void FillStatus(const ScObject& service, SERVICE_STATUS& status) {
  if (IsOwnProcess(service.service)) {
    status = machine::OwnProcessServiceStatus(service.service);
    return;
  }
  status = {};
  for (const machine::ServiceEntry& entry : machine::ReadServiceEntries()) {
    if (machine::EqualsNoCase(entry.Name, service.service)) status.dwServiceType = entry.Type;
  }
  status.dwCurrentState = static_cast<DWORD>(machine::QueryDriverServiceState(service.service));
  // A driver is shown as accepting stop only while it runs, so a pending stop shows no accepted
  // controls.
  status.dwControlsAccepted = status.dwCurrentState == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
}

// Turns a driver's start result into a Win32 error, 0 meaning success as StartServiceA expects.
// When the driver's entry itself failed, its NTSTATUS is translated, so the caller sees the
// driver's own reason.
DWORD StartError(const machine::StartResult& result) {
  switch (result.Outcome) {
    case machine::StartOutcome::Started: return 0;
    case machine::StartOutcome::AlreadyRunning: return ERROR_SERVICE_ALREADY_RUNNING;
    case machine::StartOutcome::NoSuchService: return ERROR_SERVICE_DOES_NOT_EXIST;
    case machine::StartOutcome::NotAKernelDriver: return ERROR_INVALID_PARAMETER;
    case machine::StartOutcome::ModuleMissing:
    case machine::StartOutcome::ImageFileMissing: return ERROR_FILE_NOT_FOUND;
    case machine::StartOutcome::LoadFailed: return ERROR_BAD_EXE_FORMAT;
    case machine::StartOutcome::EntryFailed: return RtlNtStatusToDosError(result.Status);
  }
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

// Both names are ignored and the requested access is granted as asked; CreateServiceA checks it
// later.
SC_HANDLE OpenSCManagerA(LPCSTR, LPCSTR, DWORD dwDesiredAccess) { return NewHandle({true, {}, dwDesiredAccess}); }

SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  ScObject manager;
  if (!Lookup(hSCManager, true, manager)) return Fail<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if (lpServiceName == nullptr) return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  registry::KeyHandle key;
  std::u16string path;
  // The path is read back from the opened key so that the handle holds the name as the registry
  // spells it, not as the caller typed it.
  if (ntctl::MachineRegistry().OpenKey(ServicePath(machine::Widen(lpServiceName)), key) != registry::Result::Ok ||
      ntctl::MachineRegistry().QueryKeyPath(key, path) != registry::Result::Ok) {
    return Fail<SC_HANDLE>(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
  }
  // Takes what follows the last backslash: a path ending in \Services\EnvService gives EnvService.
  return NewHandle({false, path.substr(path.find_last_of(u'\\') + 1), dwDesiredAccess});
}

// Checks everything first, then writes the new key as one list of changes. The three unnamed
// parameters, dependencies, account and password, are ignored.
SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                         LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR, LPCSTR, LPCSTR) {
  ScObject manager;
  if (!Lookup(hSCManager, true, manager)) return Fail<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if ((manager.access & SC_MANAGER_CREATE_SERVICE) == 0) return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  if (lpServiceName == nullptr || *lpServiceName == '\0' || lpBinaryPathName == nullptr ||
      dwStartType > SERVICE_DISABLED) {
    return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  }
  const std::u16string name = machine::Widen(lpServiceName);
  // Tested before the key, because a marked service still has its key and would otherwise be
  // reported as ERROR_SERVICE_EXISTS.
  if (IsMarked(name)) return Fail<SC_HANDLE>(ERROR_SERVICE_MARKED_FOR_DELETE, nullptr);
  const std::u16string path = ServicePath(name);
  registry::KeyHandle existing;
  if (ntctl::MachineRegistry().OpenKey(path, existing) == registry::Result::Ok) {
    return Fail<SC_HANDLE>(ERROR_SERVICE_EXISTS, nullptr);
  }
  auto set = [&](const char16_t* valueName, std::uint32_t type, registry::Bytes data) {
    registry::Change change;
    change.kind = registry::Change::Kind::SetValue;
    change.path = path;
    change.value = {valueName, type, std::move(data)};
    return change;
  };
  std::vector<registry::Change> changes;
  // The key comes first in the list, since the values after it are set in it.
  changes.push_back({registry::Change::Kind::CreateKey, path, {}});
  changes.push_back(set(u"Type", registry::TypeDword, registry::DwordData(dwServiceType)));
  changes.push_back(set(u"Start", registry::TypeDword, registry::DwordData(dwStartType)));
  changes.push_back(set(u"ErrorControl", registry::TypeDword, registry::DwordData(dwErrorControl)));
  changes.push_back(
      set(u"ImagePath", registry::TypeExpandSz, registry::StringData(machine::Widen(lpBinaryPathName))));
  // Drivers get no account value; an own-process service gets the fixed service account whatever
  // the caller passed.
  if (dwServiceType == SERVICE_WIN32_OWN_PROCESS) {
    changes.push_back(set(u"ObjectName", registry::TypeSz, registry::StringData(machine::kServiceAccount)));
  }
  if (lpDisplayName != nullptr) {
    changes.push_back(set(u"DisplayName", registry::TypeSz, registry::StringData(machine::Widen(lpDisplayName))));
  }
  if (lpLoadOrderGroup != nullptr && *lpLoadOrderGroup != '\0') {
    changes.push_back(set(u"Group", registry::TypeSz, registry::StringData(machine::Widen(lpLoadOrderGroup))));
  }
  if (ntctl::MachineRegistry().ApplyChanges(changes) != registry::Result::Ok) {
    return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  }
  // No load order tags are handed out, so a caller that asks for one gets 0.
  if (lpdwTagId != nullptr) *lpdwTagId = 0;
  return NewHandle({false, name, dwDesiredAccess});
}

BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  ScObject service;
  if (!Lookup(hService, false, service)) return Fail(ERROR_INVALID_HANDLE, 0);
  if ((service.access & SERVICE_START) == 0) return Fail(ERROR_ACCESS_DENIED, 0);
  // A marked service can still be opened, so the mark has to be tested here to keep it from
  // starting again before it is deleted.
  if (IsMarked(service.service)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE, 0);
  machine::ServiceEntry entry;
  if (!FindEntry(service.service, entry)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, 0);
  if (entry.Start == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED, 0);
  DWORD error = 0;
  if (entry.Type == SERVICE_WIN32_OWN_PROCESS) {
    std::vector<std::string> arguments;
    // A null array gives no arguments whatever the count says, and a null element becomes an empty
    // string, so the later arguments keep their positions.
    for (DWORD i = 0; i < dwNumServiceArgs && lpServiceArgVectors != nullptr; ++i) {
      arguments.emplace_back(lpServiceArgVectors[i] != nullptr ? lpServiceArgVectors[i] : "");
    }
    error = machine::StartOwnProcessService(entry.Name, machine::Narrow(entry.ImagePath), arguments);
  } else {
    // Any other service type stops with a fatal message naming the service, as there is nothing
    // here that could run it.
    NT_ASSERT_MSG(entry.Type == SERVICE_KERNEL_DRIVER,
                  "StartService of %s: only kernel driver and own-process services can run",
                  machine::Narrow(entry.Name).c_str());
    error = StartError(machine::StartDriverService(service.service));
  }
  return error == 0 ? 1 : Fail(error, 0);
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  ScObject service;
  if (!Lookup(hService, false, service)) return Fail(ERROR_INVALID_HANDLE, 0);
  if (IsOwnProcess(service.service)) {
    // Shutdown is the machine's to send, never a caller's.
    const DWORD access = AccessForControl(dwControl);
    // The code is judged before the rights, so an invalid code gives ERROR_INVALID_PARAMETER even
    // on a handle with little access.
    if (access == 0) return Fail(ERROR_INVALID_PARAMETER, 0);
    if ((service.access & access) == 0) return Fail(ERROR_ACCESS_DENIED, 0);
    SERVICE_STATUS status{};
    const DWORD error = machine::ControlOwnProcessService(service.service, dwControl, status);
    // Written on failure too, so the caller's structure holds whatever the call filled in, or
    // zeros.
    if (lpServiceStatus != nullptr) *lpServiceStatus = status;
    return error == 0 ? 1 : Fail(error, 0);
  }
  // Drivers take no control but stop, and here too the code is judged before the handle's rights.
  if (dwControl != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL, 0);
  if ((service.access & SERVICE_STOP) == 0) return Fail(ERROR_ACCESS_DENIED, 0);
  switch (machine::StopDriverService(service.service)) {
    case machine::StopOutcome::Stopped:
    // A stop that has begun but not finished counts as success; the status filled in below tells
    // the caller which of the two it was.
    case machine::StopOutcome::Pending:
      break;
    case machine::StopOutcome::NotRunning:
      return Fail(ERROR_SERVICE_NOT_ACTIVE, 0);
    case machine::StopOutcome::CannotStop:
      return Fail(ERROR_INVALID_SERVICE_CONTROL, 0);
  }
  if (lpServiceStatus != nullptr) FillStatus(service, *lpServiceStatus);
  return 1;
}

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  ScObject service;
  if (!Lookup(hService, false, service)) return Fail(ERROR_INVALID_HANDLE, 0);
  if ((service.access & SERVICE_QUERY_STATUS) == 0) return Fail(ERROR_ACCESS_DENIED, 0);
  if (lpServiceStatus == nullptr) return Fail(ERROR_INVALID_PARAMETER, 0);
  FillStatus(service, *lpServiceStatus);
  return 1;
}

// Only marks the service. The key stays until CloseServiceHandle finds the service stopped and no
// handle left, so the handle used here must be closed as well.
BOOL DeleteService(SC_HANDLE hService) {
  ScObject service;
  if (!Lookup(hService, false, service)) return Fail(ERROR_INVALID_HANDLE, 0);
  if ((service.access & DELETE) == 0) return Fail(ERROR_ACCESS_DENIED, 0);
  std::lock_guard guard(State().lock);
  // The insert is both test and mark under one lock, so of two callers deleting the same service
  // at once exactly one succeeds. Names are folded, so spelling in another case finds the same
  // mark.
  if (!State().markedForDelete.insert(machine::FoldedCase(service.service)).second) {
    return Fail(ERROR_SERVICE_MARKED_FOR_DELETE, 0);
  }
  return 1;
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  std::u16string service;
  {
    std::lock_guard guard(State().lock);
    auto it = State().handles.find(reinterpret_cast<std::uintptr_t>(hSCObject));
    if (it == State().handles.end()) return Fail(ERROR_INVALID_HANDLE, 0);
    service = it->second.service;
    // The handle must be gone before DeleteIfUnused runs, or it would count as a reference to the
    // service and keep the key alive.
    State().handles.erase(it);
  }
  // Called outside the lock, which DeleteIfUnused takes itself. The name was copied out above
  // because the handle's entry no longer exists.
  if (!service.empty()) DeleteIfUnused(service);
  return 1;
}
