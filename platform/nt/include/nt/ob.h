// The object manager: typed objects with a header before the body, reference
// counts, and handle tables (one per process plus the system's).
#pragma once

#include "ntdef.h"
#include "ntstatus.h"

// A type's procedures run without any platform lock held.
struct OBJECT_TYPE {
  const char* Name;
  // Called on each handle close with the number of handles still open.
  void (*CloseProcedure)(PVOID Object, ULONG HandleCountAfterClose);
  // Called when the last reference goes, before the memory is freed.
  void (*DeleteProcedure)(PVOID Object);
  // Pool tag of the objects; zero gives the tag "ObjT".
  ULONG PoolTag;
};
using POBJECT_TYPE = OBJECT_TYPE*;

// Handle values are small multiples of 4, so that a user handle can travel
// in a 32-bit field.
#define OBJ_INHERIT 0x00000002L
#define OBJ_CASE_INSENSITIVE 0x00000040L

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES p, PUNICODE_STRING n, ULONG a, HANDLE r, PVOID s) {
  p->Length = sizeof(OBJECT_ATTRIBUTES);
  p->RootDirectory = r;
  p->Attributes = a;
  p->ObjectName = n;
  p->SecurityDescriptor = s;
  p->SecurityQualityOfService = nullptr;
}

#define EVENT_QUERY_STATE 0x0001
#define EVENT_MODIFY_STATE 0x0002
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3FF)
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_ALL 0x10000000L

// A zeroed body from non-paged pool (the type's tag) with one reference.
NTSTATUS ObCreateObject(POBJECT_TYPE ObjectType, ULONG BodySize, PVOID* Object);
// Gives the object a handle: UserMode in the current process's table,
// KernelMode in the system table. As on the platform, the reference from
// ObCreateObject passes to the handle (also when this fails: the object is
// then dereferenced); reference the object first to keep using it.
NTSTATUS ObInsertObject(PVOID Object, KPROCESSOR_MODE AccessMode, PHANDLE Handle);
// Adds a handle to an object the caller holds a reference to (the handle
// takes a reference of its own).
NTSTATUS ObOpenObjectByPointer(PVOID Object, KPROCESSOR_MODE AccessMode, PHANDLE Handle);

void ObReferenceObject(PVOID Object);
void ObDereferenceObject(PVOID Object);
#define ObfReferenceObject ObReferenceObject
#define ObfDereferenceObject ObDereferenceObject

// STATUS_INVALID_HANDLE for a handle not in the table, STATUS_OBJECT_TYPE_MISMATCH
// when ObjectType is given and differs. Access is granted as asked.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object, PVOID HandleInformation);

// Closing runs the type's CloseProcedure with the handles left, then drops
// the handle's reference. ObCloseHandle picks the table as ObInsertObject
// does; ZwClose is the kernel's (system table) and NtClose the caller's
// process (the system table for a kernel thread).
NTSTATUS ObCloseHandle(HANDLE Handle, KPROCESSOR_MODE PreviousMode);
NTSTATUS ZwClose(HANDLE Handle);
NTSTATUS NtClose(HANDLE Handle);

// The type of an object, for code that holds only the body.
POBJECT_TYPE ObGetObjectType(PVOID Object);

// Events handed to user mode are KEVENT bodies of this type.
extern POBJECT_TYPE* ExEventObjectType;
