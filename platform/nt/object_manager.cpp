/*
 * Keeps reference-counted objects and the handle tables that name them. Each object is a header
 * followed directly by the body that callers see, and the routines step back from body to header
 * to reach counts and type. Creation gives one reference, inserting the object hands that
 * reference to a handle, and closing the handle drops it again. The last reference runs the type's
 * delete procedure and frees the memory. Kernel-mode handles live in one system table, user-mode
 * handles in the table of the current process.
 */
#include "object_manager.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "nt/ex.h"
#include "nt/irql.h"
#include "nt/ob.h"
#include "nt/ps.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"
#include "process_state.h"

namespace {

// Written at creation and cleared at deletion, so HeaderOf can refuse pointers that are not live
// objects.
constexpr ULONG kHeaderSignature = 0x6A624F4F;  // "OObj"

// Sits immediately before the body. The pointer count decides the object's lifetime; the handle
// count is only reported to the close procedure. fromPool remembers which allocator must take the
// memory back.
struct alignas(16) ObjectHeader {
  std::atomic<LONG_PTR> pointerCount;
  std::atomic<LONG> handleCount;
  POBJECT_TYPE type;
  ULONG signature;
  bool fromPool;
};
// A header of, say, 40 bytes would put the body off the 16-byte boundary that its allocation
// starts on.
static_assert(sizeof(ObjectHeader) % 16 == 0, "object bodies stay 16-aligned");

OBJECT_TYPE eventType{"Event", nullptr, nullptr, MakePoolTag("Even")};
POBJECT_TYPE eventTypePointer = &eventType;

// Reads memory in front of the pointer, so even a wrong pointer must have readable bytes there for
// the check to report it. The caller's name only goes into the message.
ObjectHeader* HeaderOf(PVOID object, const char* caller) {
  NT_ASSERT_MSG(object != nullptr, "%s on a NULL object", caller);
  auto* header = reinterpret_cast<ObjectHeader*>(static_cast<UCHAR*>(object) - sizeof(ObjectHeader));
  NT_ASSERT_MSG(header->signature == kHeaderSignature, "%s on %p, which is not an object", caller, object);
  return header;
}

PVOID BodyOf(ObjectHeader* header) { return reinterpret_cast<UCHAR*>(header) + sizeof(ObjectHeader); }

// Code running in the initial system process uses the system table in user mode too.
ObpHandleTable* TableFor(KPROCESSOR_MODE mode) {
  if (mode == KernelMode) return ObpSystemHandleTable();
  PEPROCESS process = PsGetCurrentProcess();
  return process == PsInitialSystemProcess ? ObpSystemHandleTable() : process->Ki->handles;
}

// Handle 12 gives 12 / 4 - 1 = 2. Handle 0 would wrap to a huge index, so callers test for 0
// first.
ULONG_PTR IndexOf(HANDLE handle) { return reinterpret_cast<ULONG_PTR>(handle) / 4 - 1; }

HANDLE HandleOf(size_t index) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>((index + 1) * 4)); }

}  // namespace

// Entry i holds handle (i + 1) * 4; a free entry is NULL and the lowest free
// one is used first, as the platform reuses handle values.
struct ObpHandleTable {
  std::mutex lock;
  std::vector<PVOID> entries;

  // Takes no reference of its own: the entry owns the one the caller passes in.
  HANDLE Insert(PVOID object) {
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < entries.size(); i++) {
      if (entries[i] == nullptr) {
        entries[i] = object;
        return HandleOf(i);
      }
    }
    entries.push_back(object);
    return HandleOf(entries.size() - 1);
  }

  // The object with a new reference, or NULL.
  PVOID Reference(HANDLE handle) {
    std::lock_guard<std::mutex> guard(lock);
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(handle);
    if (value == 0 || value % 4 != 0 || IndexOf(handle) >= entries.size()) return nullptr;
    PVOID object = entries[IndexOf(handle)];
    // Referenced while the lock is held; otherwise another thread could close the handle and
    // delete the object between the lookup and the count.
    if (object != nullptr) ObReferenceObject(object);
    return object;
  }

  // Takes the entry out; NULL when there is none.
  PVOID Remove(HANDLE handle) {
    std::lock_guard<std::mutex> guard(lock);
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(handle);
    if (value == 0 || value % 4 != 0 || IndexOf(handle) >= entries.size()) return nullptr;
    PVOID object = entries[IndexOf(handle)];
    // The entry's reference passes to the caller. Of two threads closing the same handle, one gets
    // the object and the other NULL.
    entries[IndexOf(handle)] = nullptr;
    return object;
  }
};

namespace {

// Drops a handle taken out of its table.
void CloseEntry(PVOID object) {
  // Runs after the table lock is released, so a close or delete procedure may itself use the table
  // without deadlock.
  ObjectHeader* header = HeaderOf(object, "NtClose");
  // Counted down before the close procedure runs, which therefore sees 0 when the last handle
  // goes.
  LONG left = --header->handleCount;
  if (header->type->CloseProcedure != nullptr) header->type->CloseProcedure(object, static_cast<ULONG>(left));
  ObDereferenceObject(object);
}

}  // namespace

POBJECT_TYPE* ExEventObjectType = &eventTypePointer;

NTSTATUS ObpCreateObject(POBJECT_TYPE type, ULONG bodySize, PVOID* object, bool fromPool) {
  NT_ASSERT_MSG(type != nullptr, "ObCreateObject without an object type");
  size_t size = sizeof(ObjectHeader) + bodySize;
  // Only the pool reports failure by NULL; this form of operator new throws instead. A type with
  // tag 0 is charged to "ObjT".
  void* memory =
      fromPool ? ExAllocatePoolWithTag(NonPagedPool, size, type->PoolTag != 0 ? type->PoolTag : MakePoolTag("ObjT"))
               : ::operator new(size, std::align_val_t(16));
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The initial pointer count of 1 belongs to the creator; there is no handle yet.
  auto* header = new (memory) ObjectHeader{{1}, {0}, type, kHeaderSignature, fromPool};
  *object = BodyOf(header);
  RtlZeroMemory(*object, bodySize);
  return STATUS_SUCCESS;
}

NTSTATUS ObCreateObject(POBJECT_TYPE ObjectType, ULONG BodySize, PVOID* Object) {
  KiCheckIrqlAtMost(APC_LEVEL, "ObCreateObject");
  return ObpCreateObject(ObjectType, BodySize, Object, true);
}

// The new handle takes over the caller's reference. A caller that goes on using the object must
// take another one first, since closing the handle may delete it.
NTSTATUS ObInsertObject(PVOID Object, KPROCESSOR_MODE AccessMode, PHANDLE Handle) {
  KiCheckIrqlAtMost(APC_LEVEL, "ObInsertObject");
  ObjectHeader* header = HeaderOf(Object, "ObInsertObject");
  // Raised before the entry is visible, as another thread could close the handle as soon as it is
  // in the table.
  header->handleCount++;
  *Handle = TableFor(AccessMode)->Insert(Object);
  return STATUS_SUCCESS;
}

NTSTATUS ObOpenObjectByPointer(PVOID Object, KPROCESSOR_MODE AccessMode, PHANDLE Handle) {
  // This reference is for the new handle, so the caller keeps its own.
  ObReferenceObject(Object);
  return ObInsertObject(Object, AccessMode, Handle);
}

void ObReferenceObject(PVOID Object) {
  ObjectHeader* header = HeaderOf(Object, "ObReferenceObject");
  LONG_PTR before = header->pointerCount++;
  // A count of 0 means that deletion has begun, and it cannot be undone by a new reference.
  NT_ASSERT_MSG(before > 0, "ObReferenceObject on object %p that was already deleted", Object);
}

void ObDereferenceObject(PVOID Object) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "ObDereferenceObject");
  ObjectHeader* header = HeaderOf(Object, "ObDereferenceObject");
  LONG_PTR after = --header->pointerCount;
  NT_ASSERT_MSG(after >= 0, "ObDereferenceObject on object %p (%s) without a reference left", Object,
                header->type->Name);
  if (after > 0) return;
  // The body is still intact here, but the count is already 0, so the procedure must not reference
  // the object again.
  if (header->type->DeleteProcedure != nullptr) header->type->DeleteProcedure(Object);
  header->signature = 0;
  if (header->fromPool) {
    ExFreePool(header);
  } else {
    header->~ObjectHeader();
    ::operator delete(header, std::align_val_t(16));
  }
}

bool ObpDereferenceUnlessLast(PVOID object) {
  ObjectHeader* header = HeaderOf(object, "ObDereferenceObject");
  LONG_PTR count = header->pointerCount.load();
  while (count > 1) {
    // A failed exchange reloads count, and the loop then checks again that it is above 1. A count
    // of 2 becomes 1 and gives true; a count of 1 stays and gives false, even when threads race.
    if (header->pointerCount.compare_exchange_weak(count, count - 1)) return true;
  }
  return false;
}

// The access mask is ignored and no handle information is returned. On failure *Object is left as
// it was.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK, POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                   PVOID* Object, PVOID) {
  KiCheckIrqlAtMost(APC_LEVEL, "ObReferenceObjectByHandle");
  PVOID object = TableFor(AccessMode)->Reference(Handle);
  if (object == nullptr) return STATUS_INVALID_HANDLE;
  if (ObjectType != nullptr && HeaderOf(object, "ObReferenceObjectByHandle")->type != ObjectType) {
    // The lookup already took a reference, which a wrong type must give back.
    ObDereferenceObject(object);
    return STATUS_OBJECT_TYPE_MISMATCH;
  }
  *Object = object;
  return STATUS_SUCCESS;
}

NTSTATUS ObCloseHandle(HANDLE Handle, KPROCESSOR_MODE PreviousMode) {
  KiCheckIrqlAtMost(APC_LEVEL, "ObCloseHandle");
  PVOID object = TableFor(PreviousMode)->Remove(Handle);
  if (object == nullptr) return STATUS_INVALID_HANDLE;
  CloseEntry(object);
  return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE Handle) { return ObCloseHandle(Handle, KernelMode); }

NTSTATUS NtClose(HANDLE Handle) { return ObCloseHandle(Handle, UserMode); }

POBJECT_TYPE ObGetObjectType(PVOID Object) { return HeaderOf(Object, "ObGetObjectType")->type; }

ObpHandleTable* ObpCreateHandleTable() { return new ObpHandleTable; }

// Nobody else may use the table any more, as it is deleted at the end. Each entry goes through the
// normal close path, so close procedures run and last references delete their objects.
void ObpDestroyHandleTable(ObpHandleTable* table) {
  for (size_t i = 0; i < table->entries.size(); i++) {
    PVOID object = table->Remove(HandleOf(i));
    if (object != nullptr) CloseEntry(object);
  }
  delete table;
}

ObpHandleTable* ObpSystemHandleTable() {
  // Created on first use, by one thread even if several arrive together, and not freed, so system
  // handles still work while static objects are destroyed at exit.
  static ObpHandleTable* table = new ObpHandleTable;
  return table;
}
