// The machine's service table: the service entries of the registry, the
// boot order of the kernel drivers among them, and starting and stopping a
// driver service through the loader and the I/O manager.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ntdef.h"
#include "service_control_manager.h"

namespace machine {

inline constexpr char16_t kServicesPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services";
inline constexpr char16_t kServiceGroupOrderPath[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\ServiceGroupOrder";

struct ServiceEntry {
  std::u16string Name;
  std::u16string ImagePath;  // empty: the module named after the service
  std::u16string Group;
  ULONG Type = 0;
  ULONG Start = SERVICE_DEMAND_START;
  ULONG ErrorControl = 0;
};

// Every service key in the registry's enumeration order.
std::vector<ServiceEntry> ReadServiceEntries();
// ServiceGroupOrder\List, empty when absent.
std::vector<std::u16string> ReadServiceGroupOrder();
// The kernel drivers that start at boot (start types 0 to 2): by start type,
// then by their group's place in `groupOrder` (groups not listed, and no
// group, after every listed one), then in the order given.
std::vector<ServiceEntry> BootOrder(const std::vector<ServiceEntry>& entries,
                                    const std::vector<std::u16string>& groupOrder);

enum class ServiceState : ULONG { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

enum class StartOutcome {
  Started,
  AlreadyRunning,
  NoSuchService,
  NotAKernelDriver,
  ModuleMissing,  // the module is not built (yet)
  ImageFileMissing,  // built, but its file is gone from the machine's file system
  LoadFailed,     // the module or one of its imports could not be loaded
  EntryFailed,    // DriverEntry returned an error status
};

struct StartResult {
  StartOutcome Outcome;
  NTSTATUS Status;      // DriverEntry's status, or what the outcome maps to
  std::string Message;  // why, for a failure
};

// Loads the service's module (sharing an image already loaded as an import)
// and runs its driver entry. A failed start is recorded in the event log,
// except for a module that is not built.
StartResult StartDriverService(std::u16string_view name);

enum class StopOutcome { Stopped, Pending, NotRunning, CannotStop };
// Unloads the driver, or, while files on its devices are open, marks the
// service STOP_PENDING; the stop completes once they are closed.
StopOutcome StopDriverService(std::u16string_view name);
// The service's state, completing a pending stop whose files are closed.
ServiceState QueryDriverServiceState(std::u16string_view name);
// Running driver services, in the order they started.
std::vector<std::u16string> RunningDriverServices();
// Stops every running driver, the last started first. Stops loudly when one
// still has open files.
void StopAllDriverServices();

}  // namespace machine
