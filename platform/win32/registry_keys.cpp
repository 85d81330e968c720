// The key handle table of the registry API and the calls on the store
// behind both the A and the W forms.
#include "registry_keys.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>

#include "ntctl/machine_registry.h"

namespace win32::reg {
namespace {

// Open keys get small handle values of their own; the predefined roots
// keep the platform's values.
class KeyTable {
 public:
  // The counter goes up before use, so the first handle is 4, the next 8, and a null HKEY names no
  // entry. A removed number is not handed out again, so a closed handle does not come to mean a
  // key opened later.
  HKEY Insert(registry::KeyHandle key) {
    std::lock_guard guard(lock_);
    next_ += 4;
    keys_.emplace(next_, std::move(key));
    return reinterpret_cast<HKEY>(next_);
  }

  // Returns a copy made under the lock. The caller can go on using it while another thread closes
  // the same HKEY and the entry goes away.
  std::optional<registry::KeyHandle> Find(HKEY key) {
    std::lock_guard guard(lock_);
    auto found = keys_.find(reinterpret_cast<ULONG_PTR>(key));
    if (found == keys_.end()) return std::nullopt;
    return found->second;
  }

  // False when there was no such entry, which is how closing a handle twice becomes
  // ERROR_INVALID_HANDLE.
  bool Remove(HKEY key) {
    std::lock_guard guard(lock_);
    return keys_.erase(reinterpret_cast<ULONG_PTR>(key)) == 1;
  }

 private:
  std::mutex lock_;
  std::map<ULONG_PTR, registry::KeyHandle> keys_;
  ULONG_PTR next_ = 0;
};

// Built on the first call, so code that runs during static initialization also finds a finished
// table.
KeyTable& Keys() {
  static KeyTable table;
  return table;
}

struct PredefinedKey {
  HKEY key;
  // The root's name as registry files spell it, which Store::KernelPath takes. The view points at
  // a string literal and so stays valid.
  std::u16string_view filePath;
};

// The count must match the rows. With a higher one the spare entry would have a null key, and a
// null handle would then pass for a predefined root.
const std::array<PredefinedKey, 4> kPredefined{{
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, u"HKEY_USERS"},
}};

struct ResultError {
  registry::Result result;
  LSTATUS error;
};

// As the kernel's statuses for the same results map to Win32.
constexpr std::array kResultErrors{
    ResultError{registry::Result::Ok, ERROR_SUCCESS},
    ResultError{registry::Result::NotFound, ERROR_FILE_NOT_FOUND},
    ResultError{registry::Result::KeyDeleted, ERROR_KEY_DELETED},
    ResultError{registry::Result::HasSubkeys, ERROR_ACCESS_DENIED},
    ResultError{registry::Result::InvalidName, ERROR_INVALID_NAME},
    ResultError{registry::Result::AccessDenied, ERROR_ACCESS_DENIED},
    ResultError{registry::Result::NoMoreEntries, ERROR_NO_MORE_ITEMS},
    ResultError{registry::Result::InvalidHandle, ERROR_INVALID_HANDLE},
};

// Several results may share an error: HasSubkeys and AccessDenied both give ERROR_ACCESS_DENIED. A
// result without a row falls through to ERROR_GEN_FAILURE, so a new registry::Result needs a row
// of its own.
LSTATUS ErrorOf(registry::Result result) {
  for (const ResultError& entry : kResultErrors) {
    if (entry.result == result) return entry.error;
  }
  return ERROR_GEN_FAILURE;
}

bool IsPredefined(HKEY key) {
  for (const PredefinedKey& predefined : kPredefined) {
    if (predefined.key == key) return true;
  }
  return false;
}

// The key a handle names, or the error for a handle that names none.
LSTATUS Resolve(HKEY key, registry::KeyHandle& out) {
  registry::Store& store = ntctl::MachineRegistry();
  // Roots are opened in the store anew on each call and take no table entry, so there is nothing
  // to release for them. An error on this path is the store's own and not ERROR_INVALID_HANDLE.
  for (const PredefinedKey& predefined : kPredefined) {
    if (predefined.key != key) continue;
    std::optional<std::u16string> path = store.KernelPath(predefined.filePath);
    return ErrorOf(store.OpenKey(*path, out));
  }
  // Anything else has to be a handle from Insert that is not closed yet.
  std::optional<registry::KeyHandle> found = Keys().Find(key);
  if (!found) return ERROR_INVALID_HANDLE;
  out = *found;
  return ERROR_SUCCESS;
}

}  // namespace

// Resolves the base, opens the path below it in the store and only then enters the key in the
// table. Insert comes last so that a failure leaves neither an entry nobody can close nor a
// changed *result. The caller owns the handle and gives it back through CloseKey.
LSTATUS OpenKey(HKEY base, std::u16string_view path, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  registry::KeyHandle baseKey;
  if (LSTATUS error = Resolve(base, baseKey); error != ERROR_SUCCESS) return error;
  registry::KeyHandle key;
  if (LSTATUS error = ErrorOf(ntctl::MachineRegistry().OpenKey(baseKey, path, key)); error != ERROR_SUCCESS) {
    return error;
  }
  *result = Keys().Insert(std::move(key));
  return ERROR_SUCCESS;
}

// Takes the same steps as OpenKey, but lets the store make the key when it is missing. The
// disposition is written only on success and may be null; a null result is an error even for a
// caller who wants nothing but the key created.
LSTATUS CreateKey(HKEY base, std::u16string_view path, std::u16string_view className, PHKEY result,
                  LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  registry::KeyHandle baseKey;
  if (LSTATUS error = Resolve(base, baseKey); error != ERROR_SUCCESS) return error;
  registry::KeyHandle key;
  registry::Disposition how = registry::Disposition::OpenedExisting;
  if (LSTATUS error = ErrorOf(ntctl::MachineRegistry().CreateKey(baseKey, path, key, &how, className));
      error != ERROR_SUCCESS) {
    return error;
  }
  *result = Keys().Insert(std::move(key));
  if (disposition != nullptr) {
    *disposition = how == registry::Disposition::CreatedNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

LSTATUS CloseKey(HKEY key) {
  // Tested first because the roots are not in the table, and Remove would report them as invalid
  // handles.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  return Keys().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Opens the key by path and deletes it through that handle, so a missing key gives
// ERROR_FILE_NOT_FOUND from the open, and one with subkeys ERROR_ACCESS_DENIED from the delete.
// Table entries of the deleted key stay: calls on them give ERROR_KEY_DELETED until they are
// closed.
LSTATUS DeleteKey(HKEY base, std::u16string_view path) {
  registry::KeyHandle baseKey;
  if (LSTATUS error = Resolve(base, baseKey); error != ERROR_SUCCESS) return error;
  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle key;
  if (LSTATUS error = ErrorOf(store.OpenKey(baseKey, path, key)); error != ERROR_SUCCESS) return error;
  return ErrorOf(store.DeleteKey(key));
}

LSTATUS QueryValue(HKEY key, std::u16string_view name, registry::Value& value) {
  registry::KeyHandle handle;
  if (LSTATUS error = Resolve(key, handle); error != ERROR_SUCCESS) return error;
  return ErrorOf(ntctl::MachineRegistry().QueryValue(handle, name, value));
}

// Type and data go to the store as given. String data must already be UTF-16 here, since the A
// form converts it before the call.
LSTATUS SetValue(HKEY key, std::u16string_view name, DWORD type, const registry::Bytes& data) {
  registry::KeyHandle handle;
  if (LSTATUS error = Resolve(key, handle); error != ERROR_SUCCESS) return error;
  return ErrorOf(ntctl::MachineRegistry().SetValue(handle, name, type, data));
}

LSTATUS DeleteValue(HKEY key, std::u16string_view name) {
  registry::KeyHandle handle;
  if (LSTATUS error = Resolve(key, handle); error != ERROR_SUCCESS) return error;
  return ErrorOf(ntctl::MachineRegistry().DeleteValue(handle, name));
}

// The store's enumeration gives only the name, so the subkey is opened by that name to read its
// class. If one of the later steps fails, name is already filled in while className is not.
LSTATUS EnumerateKey(HKEY key, DWORD index, std::u16string& name, std::u16string& className) {
  registry::KeyHandle handle;
  if (LSTATUS error = Resolve(key, handle); error != ERROR_SUCCESS) return error;
  registry::Store& store = ntctl::MachineRegistry();
  if (LSTATUS error = ErrorOf(store.EnumerateKey(handle, index, name)); error != ERROR_SUCCESS) return error;
  // Held only inside this call and not entered in the table, so the caller has no handle to close.
  registry::KeyHandle subkey;
  registry::KeyInfo info;
  if (LSTATUS error = ErrorOf(store.OpenKey(handle, name, subkey)); error != ERROR_SUCCESS) return error;
  if (LSTATUS error = ErrorOf(store.QueryKeyInfo(subkey, info)); error != ERROR_SUCCESS) return error;
  className = std::move(info.className);
  return ERROR_SUCCESS;
}

LSTATUS EnumerateValue(HKEY key, DWORD index, registry::Value& value) {
  registry::KeyHandle handle;
  if (LSTATUS error = Resolve(key, handle); error != ERROR_SUCCESS) return error;
  return ErrorOf(ntctl::MachineRegistry().EnumerateValue(handle, index, value));
}

LSTATUS QueryInfo(HKEY key, registry::KeyInfo& info) {
  registry::KeyHandle handle;
  if (LSTATUS error = Resolve(key, handle); error != ERROR_SUCCESS) return error;
  return ErrorOf(ntctl::MachineRegistry().QueryKeyInfo(handle, info));
}

// Decides for reading and writing alike whether the A forms convert the data. A type added here
// must hold UTF-16 text in the store, or its bytes would be changed on the way.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

LSTATUS CopyData(const registry::Bytes& bytes, LPBYTE data, LPDWORD size) {
  // Without a size the call is good only for a caller who wants no data either, for instance just
  // the type; with a buffer its room would be unknown.
  if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const DWORD needed = static_cast<DWORD>(bytes.size());
  // *size is read only when there is a buffer, so a caller asking for the size need not set it.
  // With 8 bytes of data and *size 7, nothing is copied, *size becomes 8 and the result is
  // ERROR_MORE_DATA.
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && needed != 0) std::copy(bytes.begin(), bytes.end(), data);
  *size = needed;
  return ERROR_SUCCESS;
}

void FillInfoCounts(const registry::KeyInfo& info, LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                    LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                    LPDWORD securityDescriptorLength, PFILETIME lastWriteTime) {
  // Each output is optional, and null ones are skipped. The class length given below is the
  // longest among the subkeys and not that of the key itself, and the security descriptor length
  // is a fixed 0.
  auto set = [](LPDWORD out, std::size_t value) {
    if (out != nullptr) *out = static_cast<DWORD>(value);
  };
  set(subKeys, info.subkeys);
  set(maxSubKeyLength, info.maxSubkeyNameLength);
  set(maxClassLength, info.maxSubkeyClassLength);
  set(values, info.values);
  set(maxValueNameLength, info.maxValueNameLength);
  set(maxValueLength, info.maxValueDataLength);
  set(securityDescriptorLength, 0);
  // Write times are not kept.
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
}

}  // namespace win32::reg
