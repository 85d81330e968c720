// Registering, removing and tuning components: the Kormet family and the
// Log family, both on the same record.
#include "debug_device.h"
#include "debuglog/log_exports.h"

namespace {

// The limit itself is still allowed: with a limit of 5, "abcde" ends at index 5 and passes, while
// "abcdef" is too long. Reading stops at the NUL or just after the limit, so an overlong name is
// not scanned to its end.
bool NameLongerThan(const char* name, ULONG limit) {
  for (ULONG i = 0; i <= limit; ++i) {
    if (name[i] == '\0') return false;
  }
  return true;
}

// Short names compare on the characters a component prints, so that a
// longer name registers as its first five.
bool SameShortName(const char* a, const char* b) {
  for (ULONG i = 0; i < kLogComponentShortNameLimit; ++i) {
    if (a[i] != b[i]) return false;
    // Both names end here together; going on would read past their NULs. Names of different length
    // already differ at the shorter one's NUL.
    if (a[i] == '\0') return true;
  }
  return true;
}

// With the list held by the caller.
bool ShortNameRegistered(CLockedList<LogComponent>& list, const char* shortName) {
  for (LogComponent* component = list.First(); component != nullptr; component = list.Next(component)) {
    if (SameShortName(component->shortName, shortName)) return true;
  }
  return false;
}

// The duplicate test and the insertion under one hold of the list, so that
// two registrations of one short name cannot both succeed. The record is
// made first: the framework's pool is not taken at DISPATCH_LEVEL with a
// list held.
enum class Insertion { Done, Duplicate, NoMemory };

// Takes over the record: on success the device keeps it, on a duplicate it is deleted here. A null
// component is the caller's failed allocation, passed in unchecked so that both register functions
// report it through the same switch.
Insertion InsertUnique(CWyxDevice& device, LogComponent* component) {
  if (component == nullptr) return Insertion::NoMemory;
  CLockedList<LogComponent>& list = device.Components();
  list.Lock();
  const bool duplicate = ShortNameRegistered(list, component->shortName);
  if (!duplicate) {
    list.InsertTail(component);
    // The chain of kept records has no lock of its own and relies on the list being held.
    device.KeepRecord(component);
  }
  list.Unlock();
  if (!duplicate) return Insertion::Done;
  // The record was never linked, so nothing else can refer to it.
  delete component;
  return Insertion::Duplicate;
}

}  // namespace

// Stores the names, the action table and the callback as pointers, so the caller must keep them
// valid while the component is registered. The handle is written only on success. Name lengths are
// not tested here, unlike in LogInit; only the leading characters of the short name count for the
// duplicate test.
ULONG KormetRegister(const char* longName, const char* shortName, ULONG categoryCount,
                     const KormetCategoryDesc* categories, ULONG actionCount, const LogActionDesc* actions,
                     LogActionCallback callback, LogComponentHandle* handle) {
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr) return KORMET_NOT_LOADED;
  // The record has 32 slots; a larger table is refused like a missing
  // argument.
  if (handle == nullptr || shortName == nullptr || longName == nullptr || categoryCount > kLogMaximumCategories) {
    return KORMET_NO_HANDLE;
  }
  LogComponent* component = device->NewComponent();
  // Filled completely before it enters the list, so that nobody walking the list meets a half-made
  // component.
  if (component != nullptr) {
    component->longName = longName;
    component->shortName = shortName;
    component->categoryCount = categoryCount;
    for (ULONG i = 0; i < categoryCount; ++i) {
      component->categories[i] = {categories[i].bit, 0, 0, categories[i].shortName, categories[i].longName};
    }
    component->actionCount = actionCount;
    component->actions = actions;
    component->callback = callback;
  }
  switch (InsertUnique(*device, component)) {
    case Insertion::NoMemory:
      return KORMET_NO_MEMORY;
    case Insertion::Duplicate:
      return KORMET_ALREADY_REGISTERED;
    case Insertion::Done:
      break;
  }
  *handle = component;
  return KORMET_OK;
}

ULONG KormetDeRegister(LogComponentHandle handle) {
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr) return KORMET_NOT_LOADED;
  if (handle == nullptr) return KORMET_NO_HANDLE;
  // Leaves the list only, which frees the short name for a new registration. The record itself
  // lives until the device is destroyed.
  device->Components().Remove(handle);
  return KORMET_OK;
}

ULONG KormetSetCategoryMask(LogComponentHandle handle, ULONG mask) {
  // Tested before the handle is touched: the records are deleted with the device, so a handle kept
  // longer would point to freed memory.
  if (WyxLoadedDevice() == nullptr) return KORMET_NOT_LOADED;
  if (handle == nullptr) return KORMET_NO_HANDLE;
  SetCategoryMask(*handle, mask);
  return KORMET_OK;
}

ULONG KormetGetCategoryMask(LogComponentHandle handle, ULONG* mask) {
  if (WyxLoadedDevice() == nullptr) return KORMET_NOT_LOADED;
  if (handle == nullptr || mask == nullptr) return KORMET_NO_HANDLE;
  *mask = handle->mask;
  return KORMET_OK;
}

ULONG KormetSetDebugOutput(LogComponentHandle handle, UCHAR flag) {
  if (WyxLoadedDevice() == nullptr) return KORMET_NOT_LOADED;
  if (handle == nullptr) return KORMET_NO_HANDLE;
  // Any value other than 0 sends the component's lines to the debugger.
  handle->debugOutput = flag;
  return KORMET_OK;
}

ULONG LogInit(const char* shortName, const char* longName, LogComponentHandle* handle, LONG categoryCount,
              const LogCategoryDesc* categories) {
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr) return LOG_NOT_LOADED;
  if (handle == nullptr) return LOG_NO_HANDLE;
  if (shortName == nullptr || longName == nullptr) return LOG_NAME_EMPTY;
  // Null pointers are ruled out above, since this reads the characters. An empty name passes this
  // test and is caught by the next one.
  if (NameLongerThan(shortName, kLogComponentShortNameLimit) || NameLongerThan(longName, kLogComponentLongNameLimit)) {
    return LOG_NAME_TOO_LONG;
  }
  if (shortName[0] == '\0' || longName[0] == '\0') return LOG_NAME_EMPTY;
  // Compared as signed before the conversion below, where -1 would turn into a huge count.
  if (categoryCount < 0 || categoryCount > static_cast<LONG>(kLogMaximumCategories)) return LOG_BAD_CATEGORY_COUNT;
  LogComponent* component = device->NewComponent();
  if (component != nullptr) {
    component->longName = longName;
    component->shortName = shortName;
    component->categoryCount = static_cast<ULONG>(categoryCount);
    for (ULONG i = 0; i < component->categoryCount; ++i) {
      const LogCategoryDesc& row = categories[i];
      // A row without a short name defines no category.
      if (row.shortName != nullptr && row.shortName[0] != '\0') {
        // The bit follows the row's index, not the number of rows accepted: with row 1 unnamed,
        // rows 0 and 2 still get 1 and 4. The skipped slot stays zeroed, and the count limit of 32
        // keeps the shift at 31 or less.
        component->categories[i] = {1u << i, 0, 0, row.shortName, row.longName};
      }
    }
    // Starts from the driver-wide registry setting; components of the Kormet family start at 0
    // instead.
    component->debugOutput = device->DebugOutputSetting();
  }
  switch (InsertUnique(*device, component)) {
    case Insertion::NoMemory:
      return LOG_NO_MEMORY;
    case Insertion::Duplicate:
      return LOG_ALREADY_REGISTERED;
    case Insertion::Done:
      break;
  }
  *handle = component;
  return LOG_OK;
}

LONG LogRegisterActions(LogComponentHandle handle, ULONG actionCount, const LogActionDesc* actions,
                        LogActionCallback callback) {
  if (WyxLoadedDevice() == nullptr) return LOG_NOT_LOADED;
  if (handle == nullptr) return LOG_NO_HANDLE;
  // Stored before the test, so a null callback takes an earlier one away even though the answer is
  // LOG_NO_CALLBACK; the action table then stays as it was.
  handle->callback = callback;
  if (callback == nullptr) return LOG_NO_CALLBACK;
  handle->actionCount = actionCount;
  handle->actions = actions;
  return LOG_OK;
}

void LogRelease(LogComponentHandle handle) {
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr || handle == nullptr) return;
  device->Components().Remove(handle);
}

void LogSetComponentBitMask(LogComponentHandle handle, ULONG mask) {
  if (WyxLoadedDevice() == nullptr || handle == nullptr) return;
  SetCategoryMask(*handle, mask);
}

void LogSetLevel(LogComponentHandle handle, LONG level) {
  if (WyxLoadedDevice() == nullptr || handle == nullptr) return;
  // The sign is tested before the cast, because -1 cast directly would be capped to the highest
  // level instead of 0.
  ULONG capped = level < 0 ? 0 : static_cast<ULONG>(level);
  if (capped > kLogMaximumLevel) capped = kLogMaximumLevel;
  SetAllLevels(*handle, capped);
}

BOOLEAN bCheckLogCondition(LogComponentHandle handle, ULONG mask, LONG level) {
  if (WyxLoadedDevice() == nullptr || handle == nullptr) return FALSE;
  return LevelCheck(*handle, mask, level) ? TRUE : FALSE;
}
