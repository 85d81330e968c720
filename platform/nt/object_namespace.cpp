// The object namespace of devices and links. Names match without regard to
// case and keep the case they were created with.
#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "io_manager.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"
#include "ntctl/io_machine.h"

namespace {

// Each directory ends in its backslash, so a prefix match stops at a component boundary:
// \Devices\X does not count as lying in \Device\.
constexpr std::u16string_view kDeviceDirectory = u"\\Device\\";
constexpr std::u16string_view kDosDevicesDirectory = u"\\DosDevices\\";
constexpr std::u16string_view kDosDevicesShort = u"\\??\\";

// Links that lead to links give up after this many steps, as a loop would.
constexpr int kMaximumLinkDepth = 8;

// Either device or target is in use, and a null device is what marks a link for ResolveLocked and
// IoDeleteSymbolicLink.
struct Entry {
  std::u16string name;
  std::u16string target;  // links only
  PDEVICE_OBJECT device;  // devices only
};

// Also guards every device's ReferenceCount and delete-pending state, so
// that an open and a delete see one consistent picture.
std::mutex namespaceLock;
// The key is the canonical name in capitals and Entry::name the spelling used at creation. Both
// lookups and insertions must go through Canonical and UpcaseText, or one name could get two
// entries.
std::map<std::u16string, Entry> entries;

// Covers ASCII and the Latin-1 letters, whose small forms lie 0x20 above the capitals: 0xE9
// becomes 0xC9. 0xF7 is the division sign and has no capital; other characters compare as they
// are.
char16_t Upcase(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  return c;
}

std::u16string UpcaseText(std::u16string_view text) {
  std::u16string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upcase);
  return upper;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && UpcaseText(text.substr(0, prefix.size())) == UpcaseText(prefix);
}

// The name with \??\ written as \DosDevices\, or a status when it names no
// place in the namespace.
NTSTATUS Canonical(std::u16string_view name, std::u16string* canonical) {
  // Names are absolute, so an empty one or one without a leading backslash is malformed rather
  // than missing.
  if (name.empty() || name[0] != u'\\') return STATUS_OBJECT_NAME_INVALID;
  std::u16string_view directory;
  std::u16string_view leaf;
  if (StartsWithNoCase(name, kDosDevicesShort)) {
    directory = kDosDevicesDirectory;
    leaf = name.substr(kDosDevicesShort.size());
  } else if (StartsWithNoCase(name, kDosDevicesDirectory)) {
    directory = name.substr(0, kDosDevicesDirectory.size());
    leaf = name.substr(kDosDevicesDirectory.size());
  } else if (StartsWithNoCase(name, kDeviceDirectory)) {
    directory = name.substr(0, kDeviceDirectory.size());
    leaf = name.substr(kDeviceDirectory.size());
  } else {
    return STATUS_OBJECT_PATH_NOT_FOUND;
  }
  if (leaf.empty()) return STATUS_OBJECT_NAME_INVALID;
  if (leaf.find(u'\\') != std::u16string_view::npos) return STATUS_OBJECT_PATH_NOT_FOUND;
  *canonical = std::u16string(directory) + std::u16string(leaf);
  return STATUS_SUCCESS;
}

std::u16string_view View(PCUNICODE_STRING s) {
  if (s == nullptr || s->Buffer == nullptr) return {};
  // Length counts bytes, not characters: a Length of 16 gives 8 characters. No terminator is
  // needed.
  return {s->Buffer, s->Length / sizeof(WCHAR)};
}

// Follows links to the device a name stands for; called with the lock held.
NTSTATUS ResolveLocked(std::u16string_view name, PDEVICE_OBJECT* device) {
  std::u16string current(name);
  // Depth 0 to 8 allows nine lookups, so a chain of eight links still reaches its device on the
  // ninth. A ninth link, or a loop, falls out to STATUS_OBJECT_NAME_NOT_FOUND.
  for (int depth = 0; depth <= kMaximumLinkDepth; ++depth) {
    std::u16string canonical;
    // Link targets are stored as given, so each one is made canonical here. A malformed target
    // therefore shows up when the link is opened, not when it is created.
    NTSTATUS status = Canonical(current, &canonical);
    if (!NT_SUCCESS(status)) return status;
    auto found = entries.find(UpcaseText(canonical));
    if (found == entries.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (found->second.device != nullptr) {
      *device = found->second.device;
      return STATUS_SUCCESS;
    }
    current = found->second.target;
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

}  // namespace

NTSTATUS IopInsertDeviceName(PCUNICODE_STRING name, PDEVICE_OBJECT device) {
  std::u16string canonical;
  NTSTATUS status = Canonical(View(name), &canonical);
  if (!NT_SUCCESS(status)) return status;
  if (!StartsWithNoCase(canonical, kDeviceDirectory)) return STATUS_OBJECT_PATH_NOT_FOUND;
  std::lock_guard guard(namespaceLock);
  // try_emplace leaves an existing entry alone, so a collision with a device or a link changes
  // nothing.
  auto [where, inserted] = entries.try_emplace(UpcaseText(canonical), Entry{canonical, {}, device});
  if (!inserted) return STATUS_OBJECT_NAME_COLLISION;
  // Set only once the entry is in the map. IopRemoveDeviceName erases by this name, so a refused
  // device must not carry the name of the entry it collided with.
  device->DeviceObjectExtension->Name = canonical;
  return STATUS_SUCCESS;
}

void IopRemoveDeviceName(PDEVICE_OBJECT device) {
  const std::u16string& name = device->DeviceObjectExtension->Name;
  if (name.empty()) return;
  std::lock_guard guard(namespaceLock);
  entries.erase(UpcaseText(name));
}

// The lock is held from the lookup to the increment, so IopBeginDeleteDevice cannot mark the
// device between the checks and the new reference. On failure *device is left untouched.
NTSTATUS IopReferenceDeviceByName(PCUNICODE_STRING name, PDEVICE_OBJECT* device) {
  std::lock_guard guard(namespaceLock);
  PDEVICE_OBJECT found = nullptr;
  NTSTATUS status = ResolveLocked(View(name), &found);
  if (!NT_SUCCESS(status)) return status;
  if (found->DeviceObjectExtension->DeletePending) return STATUS_DELETE_PENDING;
  // The driver has not finished setting the device up.
  if (found->Flags & DO_DEVICE_INITIALIZING) return STATUS_NO_SUCH_DEVICE;
  if ((found->Flags & DO_EXCLUSIVE) && found->ReferenceCount != 0) return STATUS_ACCESS_DENIED;
  found->ReferenceCount++;
  *device = found;
  return STATUS_SUCCESS;
}

void IopDereferenceDevice(PDEVICE_OBJECT device) {
  bool freeNow;
  {
    std::lock_guard guard(namespaceLock);
    NT_ASSERT_MSG(device->ReferenceCount > 0, "open count of %s dropped below zero", IopDeviceLabel(device).c_str());
    device->ReferenceCount--;
    // Read in the same locked step as the decrement, so just one caller sees the count reach zero
    // on a pending delete. The free itself waits until the lock is released.
    freeNow = device->ReferenceCount == 0 && device->DeviceObjectExtension->DeletePending;
  }
  if (freeNow) IopFreeDevice(device);
}

// True means no reference is left, so no later IopDereferenceDevice will free the device. On
// false, the last dereference does. Once the flag is set, opens by name get STATUS_DELETE_PENDING.
bool IopBeginDeleteDevice(PDEVICE_OBJECT device) {
  std::lock_guard guard(namespaceLock);
  device->DeviceObjectExtension->DeletePending = true;
  return device->ReferenceCount == 0;
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoCreateSymbolicLink");
  if (IopShouldFail(ntctl::IoFault::CreateSymbolicLink)) return STATUS_INSUFFICIENT_RESOURCES;
  std::u16string link;
  NTSTATUS status = Canonical(View(SymbolicLinkName), &link);
  if (!NT_SUCCESS(status)) return status;
  // Only emptiness is checked: the target need not exist yet, and it may itself be a link.
  std::u16string target(View(DeviceName));
  if (target.empty()) return STATUS_OBJECT_NAME_INVALID;
  std::lock_guard guard(namespaceLock);
  auto [where, inserted] = entries.try_emplace(UpcaseText(link), Entry{link, target, nullptr});
  return inserted ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoDeleteSymbolicLink");
  std::u16string link;
  NTSTATUS status = Canonical(View(SymbolicLinkName), &link);
  if (!NT_SUCCESS(status)) return status;
  std::lock_guard guard(namespaceLock);
  auto found = entries.find(UpcaseText(link));
  // The name of a device is answered as not found, so this call cannot remove a device's entry.
  if (found == entries.end() || found->second.device != nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  entries.erase(found);
  return STATUS_SUCCESS;
}

namespace ntctl {

// Returns copies in the order of the capitalised keys, but the device pointers carry no reference.
std::vector<NamespaceEntry> ListNamespace() {
  std::lock_guard guard(namespaceLock);
  std::vector<NamespaceEntry> list;
  for (const auto& [key, entry] : entries) list.push_back({entry.name, entry.target, entry.device});
  return list;
}

}  // namespace ntctl
