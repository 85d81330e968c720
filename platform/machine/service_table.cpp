// The service table: service entries read from the registry, the boot
// order, and the running driver services with their images.
#include "machine/service_table.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "machine/event_log.h"
#include "machine/file_system.h"
#include "machine/module_loader.h"
#include "machine/text_conversion.h"
#include "nt/io.h"
#include "ntctl/fatal.h"
#include "ntctl/io_machine.h"
#include "ntctl/machine_registry.h"

#ifndef STATUS_DRIVER_UNABLE_TO_LOAD
#define STATUS_DRIVER_UNABLE_TO_LOAD ((NTSTATUS)0xC000026CL)
#endif

namespace machine {
namespace {

constexpr char kScmSource[] = "Service Control Manager";

// Gives an empty string for a value that is missing, has another type or cannot be decoded, so
// callers cannot tell these cases apart. The text is cut at its first NUL, since stored strings
// usually carry their terminator: "ab\0" becomes "ab". Variables in an expandable string are left
// as written.
std::u16string StringValue(const registry::Store& store, const registry::KeyHandle& key, std::u16string_view name) {
  registry::Value value;
  if (store.QueryValue(key, name, value) != registry::Result::Ok) return {};
  if (value.type != registry::TypeSz && value.type != registry::TypeExpandSz) return {};
  std::u16string text = registry::Utf16FromBytes(value.data).value_or(u"");
  if (std::size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

// Falls back unless the value is a DWORD of exactly four bytes. The bytes are put together lowest
// first, whatever the host's byte order: 10 01 00 00 gives 0x10 + 0x100 = 272.
ULONG DwordValue(const registry::Store& store, const registry::KeyHandle& key, std::u16string_view name,
                 ULONG fallback) {
  registry::Value value;
  if (store.QueryValue(key, name, value) != registry::Result::Ok) return fallback;
  if (value.type != registry::TypeDword || value.data.size() != 4) return fallback;
  return static_cast<ULONG>(value.data[0]) | static_cast<ULONG>(value.data[1]) << 8 |
         static_cast<ULONG>(value.data[2]) << 16 | static_cast<ULONG>(value.data[3]) << 24;
}

// Returns false only when the service's key cannot be opened; missing values get defaults instead.
// Without a Start value the service counts as demand start and does not boot, and without a Type
// it is 0, which StartDriverService refuses as no kernel driver.
bool ReadServiceEntry(std::u16string_view name, ServiceEntry& entry) {
  const registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle key;
  if (store.OpenKey(std::u16string(kServicesPath) + u"\\" + std::u16string(name), key) != registry::Result::Ok) {
    return false;
  }
  std::u16string path;
  store.QueryKeyPath(key, path);
  // The name comes from the key's own path, so it has the registry's spelling and not the
  // caller's. Asking for "machalpha" yields "MachAlpha" if the key is written so.
  entry.Name = path.substr(path.find_last_of(u'\\') + 1);
  entry.ImagePath = StringValue(store, key, u"ImagePath");
  entry.Group = StringValue(store, key, u"Group");
  entry.Type = DwordValue(store, key, u"Type", 0);
  entry.Start = DwordValue(store, key, u"Start", SERVICE_DEMAND_START);
  entry.ErrorControl = DwordValue(store, key, u"ErrorControl", 0);
  return true;
}

// One loaded driver together with the module image its code lives in; the image stays acquired for
// as long as the record exists. The state is Running or StopPending: a stopped service has no
// record at all.
struct RunningDriver {
  std::u16string name;
  ModuleImage* image;
  PDRIVER_OBJECT driver;
  ServiceState state;
};

// Where both locks are needed, startLock is taken first. The second lock guards the running list
// and the states in it.
struct Table {
  // Starts one at a time, so that two callers cannot both load one service.
  std::mutex startLock;
  std::mutex lock;
  std::vector<RunningDriver> running;  // in start order
};

// Created on first use and never destroyed, so the table is still valid for code that runs while
// static objects are torn down at exit.
Table& Services() {
  static auto* table = new Table;
  return *table;
}

// The caller holds the table's lock. The pointer goes into the vector, so it is good only until a
// record is added or erased.
RunningDriver* FindRunning(std::u16string_view name) {
  for (RunningDriver& driver : Services().running) {
    if (EqualsNoCase(driver.name, name)) return &driver;
  }
  return nullptr;
}

// One referenced device anywhere in the driver's chain is enough to keep the driver loaded.
bool HasOpenFiles(PDRIVER_OBJECT driver) {
  for (PDEVICE_OBJECT device = driver->DeviceObject; device != nullptr; device = device->NextDevice) {
    if (device->ReferenceCount > 0) return true;
  }
  return false;
}

// The caller holds the table's lock. The driver is unloaded before its image is released, because
// its unload routine is code in that image; the record goes last, since both steps read it.
void Unload(std::vector<RunningDriver>::iterator it) {
  ntctl::UnloadDriver(it->driver);
  ReleaseModuleImage(it->image);
  Services().running.erase(it);
}

// Puts the same message into the event log and into the result. Failures returned without this
// helper, such as an unknown service or a module that is not built, leave no event.
StartResult Failed(const ServiceEntry& entry, StartOutcome outcome, NTSTATUS status, std::string message) {
  WriteEventLog(kScmSource, EVENTLOG_ERROR_TYPE, kEventServiceStartFailed,
                "The " + Narrow(entry.Name) + " service failed to start: " + message);
  return {outcome, status, std::move(message)};
}

}  // namespace

// Entries come in the registry's enumeration order, which BootOrder keeps for ties. A missing
// services key gives an empty list, and a subkey that cannot be opened is left out.
std::vector<ServiceEntry> ReadServiceEntries() {
  const registry::Store& store = ntctl::MachineRegistry();
  std::vector<ServiceEntry> entries;
  registry::KeyHandle services;
  if (store.OpenKey(kServicesPath, services) != registry::Result::Ok) return entries;
  std::u16string name;
  for (std::size_t i = 0; store.EnumerateKey(services, i, name) == registry::Result::Ok; ++i) {
    ServiceEntry entry;
    if (ReadServiceEntry(name, entry)) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::u16string> ReadServiceGroupOrder() {
  const registry::Store& store = ntctl::MachineRegistry();
  std::vector<std::u16string> groups;
  registry::KeyHandle key;
  registry::Value value;
  if (store.OpenKey(kServiceGroupOrderPath, key) != registry::Result::Ok ||
      store.QueryValue(key, u"List", value) != registry::Result::Ok || value.type != registry::TypeMultiSz) {
    return groups;
  }
  std::u16string all = registry::Utf16FromBytes(value.data).value_or(u"");
  // Each name ends with a NUL and an empty name ends the list. For "G1\0G2\0\0" the names start at
  // 0 and 3, and at 6 the end equals the start, so the loop stops with two groups. A last name
  // without its NUL runs to the end of the text and is still taken.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find(u'\0', start);
    if (end == std::u16string::npos) end = all.size();
    if (end == start) break;
    groups.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return groups;
}

std::vector<ServiceEntry> BootOrder(const std::vector<ServiceEntry>& entries,
                                    const std::vector<std::u16string>& groupOrder) {
  // A group's rank is its index in the list, ignoring case. Unlisted groups and the empty group
  // share the rank one past the end: with G1 and G2 listed, "g2" ranks 1 and "" ranks 2.
  auto groupRank = [&](const std::u16string& group) {
    for (std::size_t i = 0; i < groupOrder.size() && !group.empty(); ++i) {
      if (EqualsNoCase(groupOrder[i], group)) return i;
    }
    return groupOrder.size();
  };
  std::vector<ServiceEntry> boot;
  for (const ServiceEntry& entry : entries) {
    // Start values up to auto start boot; demand start and disabled are higher and drop out here.
    if (entry.Type == SERVICE_KERNEL_DRIVER && entry.Start <= SERVICE_AUTO_START) boot.push_back(entry);
  }
  // The start type decides first and the group only within it. The sort has to be stable, so that
  // drivers equal in both stay in registry order.
  std::stable_sort(boot.begin(), boot.end(), [&](const ServiceEntry& a, const ServiceEntry& b) {
    if (a.Start != b.Start) return a.Start < b.Start;
    return groupRank(a.Group) < groupRank(b.Group);
  });
  return boot;
}

// Checks run from cheap to costly: the registry entry, the running list, the built module, the
// machine's file, then the image and its driver entry. The record is added only after the entry
// succeeds, so a failed start leaves nothing in the table, and until then a state query still says
// Stopped.
StartResult StartDriverService(std::u16string_view name) {
  ServiceEntry entry;
  if (!ReadServiceEntry(name, entry)) {
    return {StartOutcome::NoSuchService, STATUS_OBJECT_NAME_NOT_FOUND, "no service " + Narrow(name)};
  }
  if (entry.Type != SERVICE_KERNEL_DRIVER) {
    return {StartOutcome::NotAKernelDriver, STATUS_NOT_SUPPORTED, Narrow(entry.Name) + " is not a kernel driver"};
  }
  const std::string imageName = Narrow(entry.ImagePath.empty() ? entry.Name : entry.ImagePath);
  // Held until the function returns, while the table's lock is taken only briefly. That keeps the
  // check below true up to the point where the new record is added.
  std::lock_guard starting(Services().startLock);
  {
    std::lock_guard guard(Services().lock);
    // A driver whose stop is pending still has its record, so it too counts as already running
    // until the stop is completed.
    if (FindRunning(entry.Name) != nullptr) return {StartOutcome::AlreadyRunning, STATUS_SUCCESS, {}};
  }
  if (FindModuleFile(imageName).empty()) {
    return {StartOutcome::ModuleMissing, STATUS_OBJECT_NAME_NOT_FOUND,
            "module " + ModuleKey(imageName) + " is not built"};
  }
  // The driver's file in the machine's file system is what the platform
  // loads; without it the driver cannot start even though it is built.
  if (const std::string file = ModuleMachinePath(imageName); !MachineFileExists(file)) {
    return Failed(entry, StartOutcome::ImageFileMissing, STATUS_OBJECT_NAME_NOT_FOUND,
                  "The system cannot find the file specified: " + file);
  }
  std::string error;
  ModuleImage* image = AcquireModuleImage(nullptr, imageName, error);
  if (image == nullptr) return Failed(entry, StartOutcome::LoadFailed, STATUS_DRIVER_UNABLE_TO_LOAD, error);
  const ntctl::ModuleDescriptor& descriptor = ImageDescriptor(image);
  // The image is already acquired here, so this and the later failure path have to release it
  // before returning.
  if (descriptor.kind != ntctl::ModuleKind::KernelDriver || descriptor.entry == nullptr) {
    ReleaseModuleImage(image);
    return Failed(entry, StartOutcome::LoadFailed, STATUS_DRIVER_UNABLE_TO_LOAD,
                  "module " + ModuleKey(imageName) + " is not a kernel driver");
  }
  // The driver entry runs without the table's lock: it may take long, and a
  // driver may look at the service table of the machine in it.
  PDRIVER_OBJECT driver = nullptr;
  NTSTATUS status = ntctl::LoadDriver(entry.Name, reinterpret_cast<PDRIVER_INITIALIZE>(descriptor.entry), &driver);
  if (!NT_SUCCESS(status)) {
    ReleaseModuleImage(image);
    char text[64];
    std::snprintf(text, sizeof text, "DriverEntry returned 0x%08X", static_cast<unsigned>(status));
    return Failed(entry, StartOutcome::EntryFailed, status, text);
  }
  std::lock_guard guard(Services().lock);
  Services().running.push_back({entry.Name, image, driver, ServiceState::Running});
  return {StartOutcome::Started, status, {}};
}

// With files open the driver is only marked, and nothing in the background finishes the job. The
// unload happens at the next state query or stop request that finds the files closed, or at
// shutdown. A driver without an unload routine is refused before its files are looked at.
StopOutcome StopDriverService(std::u16string_view name) {
  std::lock_guard guard(Services().lock);
  RunningDriver* driver = FindRunning(name);
  if (driver == nullptr) return StopOutcome::NotRunning;
  if (driver->driver->DriverUnload == nullptr) return StopOutcome::CannotStop;
  if (HasOpenFiles(driver->driver)) {
    driver->state = ServiceState::StopPending;
    return StopOutcome::Pending;
  }
  // Turns the pointer into an iterator by its index: the third record is at data() + 2 and so at
  // begin() + 2.
  Unload(Services().running.begin() + (driver - Services().running.data()));
  return StopOutcome::Stopped;
}

// More than a read: a pending stop whose files have since been closed is completed here, so the
// query may unload the driver before it answers.
ServiceState QueryDriverServiceState(std::u16string_view name) {
  std::lock_guard guard(Services().lock);
  RunningDriver* driver = FindRunning(name);
  if (driver == nullptr) return ServiceState::Stopped;
  if (driver->state == ServiceState::StopPending && !HasOpenFiles(driver->driver)) {
    Unload(Services().running.begin() + (driver - Services().running.data()));
    return ServiceState::Stopped;
  }
  return driver->state;
}

// Names come in start order and include drivers whose stop is still pending.
std::vector<std::u16string> RunningDriverServices() {
  std::lock_guard guard(Services().lock);
  std::vector<std::u16string> names;
  for (const RunningDriver& driver : Services().running) names.push_back(driver.name);
  return names;
}

// Stops in reverse start order, so a driver that relies on an earlier one goes before it. The
// reference to the last record is dead once Unload has erased it, so each round fetches it anew.
void StopAllDriverServices() {
  std::lock_guard guard(Services().lock);
  while (!Services().running.empty()) {
    RunningDriver& last = Services().running.back();
    NT_ASSERT_MSG(!HasOpenFiles(last.driver), "%s is stopped at shutdown while files on its devices are open",
                  Narrow(last.name).c_str());
    Unload(Services().running.end() - 1);
  }
}

}  // namespace machine
