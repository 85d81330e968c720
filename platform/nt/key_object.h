// Keys as objects of the object manager: the body holds the store's handle
// to the key, so a key handle keeps referring to its key until it is closed.
#pragma once

#include <string_view>

#include "nt/ex.h"
#include "nt/zwapi.h"
#include "registry/store.h"

inline constexpr ULONG kCmKeyTag = MakePoolTag("Key ");

NTSTATUS CmpStatusFromResult(registry::Result result);

// The text of a counted name; NULL gives the empty name.
inline std::u16string_view CmpNameOf(PCUNICODE_STRING name) {
  if (name == nullptr || name->Buffer == nullptr) return {};
  return {name->Buffer, name->Length / sizeof(WCHAR)};
}

// A new handle in the system table referring to `key`.
NTSTATUS CmpInsertKey(const registry::KeyHandle& key, PHANDLE handle);
// The key behind a kernel handle; STATUS_OBJECT_TYPE_MISMATCH for a handle
// to another kind of object.
NTSTATUS CmpKeyFromHandle(HANDLE handle, registry::KeyHandle& key);
