/*
 * Wraps the registry store's key handles in kernel objects and turns store results into NTSTATUS
 * values. Inserting a key builds a body inside a new object and gives out a handle; looking it up
 * checks the type and copies the store's handle back out.
 */
#include "key_object.h"

#include <new>

#include "ntctl/fatal.h"

namespace {

struct KeyBody {
  registry::KeyHandle key;
};

// The body was built with placement new, so its destructor must be called by hand before the
// object's memory goes.
void DeleteKeyBody(PVOID object) { static_cast<KeyBody*>(object)->~KeyBody(); }

OBJECT_TYPE keyType{"Key", nullptr, DeleteKeyBody, kCmKeyTag};

struct ResultStatus {
  registry::Result result;
  NTSTATUS status;
};

constexpr ResultStatus kResultStatus[] = {
    {registry::Result::Ok, STATUS_SUCCESS},
    {registry::Result::NotFound, STATUS_OBJECT_NAME_NOT_FOUND},
    {registry::Result::KeyDeleted, STATUS_KEY_DELETED},
    {registry::Result::HasSubkeys, STATUS_CANNOT_DELETE},
    {registry::Result::InvalidName, STATUS_OBJECT_NAME_INVALID},
    {registry::Result::AccessDenied, STATUS_ACCESS_DENIED},
    {registry::Result::NoMoreEntries, STATUS_NO_MORE_ENTRIES},
    {registry::Result::InvalidHandle, STATUS_INVALID_HANDLE},
};

}  // namespace

NTSTATUS CmpStatusFromResult(registry::Result result) {
  for (const ResultStatus& row : kResultStatus) {
    if (row.result == result) return row.status;
  }
  // A result without a row stops the process, so a new store result needs a row above.
  ntctl::Fatal("the registry gave %s, which the kernel has no status for", registry::ResultName(result));
}

NTSTATUS CmpInsertKey(const registry::KeyHandle& key, PHANDLE handle) {
  PVOID object = nullptr;
  NTSTATUS status = ObCreateObject(&keyType, sizeof(KeyBody), &object);
  if (!NT_SUCCESS(status)) return status;
  // The memory must hold a real KeyBody before a handle makes the object reachable.
  new (object) KeyBody{key};
  return ObInsertObject(object, KernelMode, handle);
}

NTSTATUS CmpKeyFromHandle(HANDLE handle, registry::KeyHandle& key) {
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(handle, 0, &keyType, KernelMode, &object, nullptr);
  if (!NT_SUCCESS(status)) return status;
  // Copied while the reference is held, since dropping the last one destroys the body.
  key = static_cast<KeyBody*>(object)->key;
  ObDereferenceObject(object);
  return STATUS_SUCCESS;
}
