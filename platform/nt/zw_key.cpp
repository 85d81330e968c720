// Opening, creating and deleting keys and setting values through kernel
// handles.
#include <span>

#include "key_object.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"
#include "ntctl/machine_registry.h"

namespace {

// The key a name is looked up from: the root directory's key, or none for an
// absolute name.
NTSTATUS BaseOf(POBJECT_ATTRIBUTES attributes, const char* caller, registry::KeyHandle& base) {
  // Leaves base invalid for an absolute name and still reports success, so callers tell the two
  // cases apart with IsValid. A root handle that cannot be resolved gives its own failure status.
  NT_ASSERT_MSG(attributes != nullptr, "%s without object attributes", caller);
  if (attributes->RootDirectory == nullptr) return STATUS_SUCCESS;
  return CmpKeyFromHandle(attributes->RootDirectory, base);
}

// A valid base makes the path relative to it, otherwise the path is looked up from the top of the
// registry.
registry::Result Open(const registry::KeyHandle& base, std::u16string_view path, registry::KeyHandle& key) {
  registry::Store& store = ntctl::MachineRegistry();
  return base.IsValid() ? store.OpenKey(base, path, key) : store.OpenKey(path, key);
}

}  // namespace

// The caller's handle is cleared before anything can fail, so after an error it reads as null and
// not as a stale value.
NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes) {
  KiCheckIrqlAtMost(APC_LEVEL, "ZwOpenKey");
  NT_ASSERT_MSG(KeyHandle != nullptr, "ZwOpenKey without a place for the handle");
  *KeyHandle = nullptr;
  registry::KeyHandle base;
  if (NTSTATUS status = BaseOf(ObjectAttributes, "ZwOpenKey", base); !NT_SUCCESS(status)) return status;
  registry::KeyHandle key;
  if (registry::Result result = Open(base, CmpNameOf(ObjectAttributes->ObjectName), key);
      result != registry::Result::Ok) {
    return CmpStatusFromResult(result);
  }
  return CmpInsertKey(key, KeyHandle);
}

// Opens the parent if the name has one, then creates or opens the last key beneath it. The access
// mask and the unnamed ULONG are ignored, and volatile is the one option accepted.
NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes, ULONG,
                     PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition) {
  KiCheckIrqlAtMost(APC_LEVEL, "ZwCreateKey");
  NT_ASSERT_MSG(KeyHandle != nullptr, "ZwCreateKey without a place for the handle");
  NT_ASSERT_MSG((CreateOptions & ~REG_OPTION_VOLATILE) == 0, "ZwCreateKey with options %#x the stand-in lacks",
                static_cast<unsigned>(CreateOptions));
  *KeyHandle = nullptr;
  registry::KeyHandle base;
  if (NTSTATUS status = BaseOf(ObjectAttributes, "ZwCreateKey", base); !NT_SUCCESS(status)) return status;

  // Only the last key of the path is created; its parent must exist. The
  // leading backslash of an absolute name is not a parent.
  std::u16string_view path = CmpNameOf(ObjectAttributes->ObjectName);
  // For \A\B\C the cut leaves \A\B as the parent and C as the leaf. For \A the cut is at 0, so no
  // parent is opened and the whole name goes to the store.
  const std::size_t cut = path.rfind(u'\\');
  registry::KeyHandle parent = base;
  std::u16string_view leaf = path;
  if (cut != std::u16string_view::npos && cut > 0) {
    if (registry::Result result = Open(base, path.substr(0, cut), parent); result != registry::Result::Ok) {
      return CmpStatusFromResult(result);
    }
    leaf = path.substr(cut + 1);
    // A name ending in a backslash, such as A\B\, leaves nothing to create. This shows only after
    // the parent has opened, so a missing parent is reported first.
    if (leaf.empty()) return STATUS_OBJECT_NAME_INVALID;
  }

  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle key;
  registry::Disposition disposition{};
  // The parent is invalid only for an absolute name without an inner backslash. In every other
  // case the leaf is created under the root directory's key or the parent just opened.
  const registry::Result result = parent.IsValid()
                                      ? store.CreateKey(parent, leaf, key, &disposition, CmpNameOf(Class))
                                      : store.CreateKey(path, key, &disposition, CmpNameOf(Class));
  if (result != registry::Result::Ok) return CmpStatusFromResult(result);
  // The caller may pass null when it does not care whether the key is new.
  if (Disposition != nullptr) {
    *Disposition =
        disposition == registry::Disposition::CreatedNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return CmpInsertKey(key, KeyHandle);
}

// Deletes through the handle's key but does not close the handle, which stays the caller's to
// close.
NTSTATUS ZwDeleteKey(HANDLE KeyHandle) {
  KiCheckIrqlAtMost(APC_LEVEL, "ZwDeleteKey");
  registry::KeyHandle key;
  if (NTSTATUS status = CmpKeyFromHandle(KeyHandle, key); !NT_SUCCESS(status)) return status;
  return CmpStatusFromResult(ntctl::MachineRegistry().DeleteKey(key));
}

NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG, ULONG Type, PVOID Data,
                       ULONG DataSize) {
  KiCheckIrqlAtMost(APC_LEVEL, "ZwSetValueKey");
  // Null data is fine with a size of zero: it gives an empty span, and the value is set with no
  // bytes.
  NT_ASSERT_MSG(Data != nullptr || DataSize == 0, "ZwSetValueKey with %u bytes at NULL",
                static_cast<unsigned>(DataSize));
  registry::KeyHandle key;
  if (NTSTATUS status = CmpKeyFromHandle(KeyHandle, key); !NT_SUCCESS(status)) return status;
  // The span only views the caller's buffer, so the buffer must stay valid throughout the call.
  std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(Data), DataSize);
  return CmpStatusFromResult(ntctl::MachineRegistry().SetValue(key, CmpNameOf(ValueName), Type, data));
}

// Removes one value and leaves the key in place. A bad handle is reported before the registry is
// touched.
NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName) {
  KiCheckIrqlAtMost(APC_LEVEL, "ZwDeleteValueKey");
  registry::KeyHandle key;
  if (NTSTATUS status = CmpKeyFromHandle(KeyHandle, key); !NT_SUCCESS(status)) return status;
  return CmpStatusFromResult(ntctl::MachineRegistry().DeleteValue(key, CmpNameOf(ValueName)));
}
