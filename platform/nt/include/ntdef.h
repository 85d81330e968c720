// Base types of the kernel stand-in, with the widths of the 32-bit platform
// (ULONG is 32 bits) except where a value can carry an address (ULONG_PTR).
#pragma once

#include <cstddef>
#include <cstdint>

#define IN
#define OUT
#define OPTIONAL
#define NTAPI
#define VOID void

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using ULONG64 = std::uint64_t;
using ULONGLONG = std::uint64_t;
using CHAR = char;
using CCHAR = char;
using SHORT = std::int16_t;
using CSHORT = std::int16_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using BOOLEAN = std::uint8_t;
using WCHAR = char16_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using PVOID = void*;
using HANDLE = void*;
using NTSTATUS = std::int32_t;
using KIRQL = UCHAR;
using KPRIORITY = LONG;
using KAFFINITY = ULONG_PTR;
using ACCESS_MASK = ULONG;

using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using PCHAR = CHAR*;
using PWCHAR = WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PSTR = CHAR*;
using PCSTR = const CHAR*;
using PLONG = LONG*;
using PBOOLEAN = BOOLEAN*;
using PHANDLE = HANDLE*;
using PKIRQL = KIRQL*;
using PULONG_PTR = ULONG_PTR*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

enum KPROCESSOR_MODE_VALUES : CCHAR { KernelMode = 0, UserMode = 1 };
using KPROCESSOR_MODE = CCHAR;

// The halves overlay QuadPart in little-endian order: 0x100000002 reads as HighPart 1 and LowPart
// 2. The sign lives in HighPart, so -1 reads as HighPart -1 and LowPart 0xFFFFFFFF.
union LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
using PHYSICAL_ADDRESS = LARGE_INTEGER;
using PPHYSICAL_ADDRESS = LARGE_INTEGER*;

// Severity in the top two bits: 0 success, 1 information, 2 warning, 3 error.
#define NT_SUCCESS(Status) (static_cast<NTSTATUS>(Status) >= 0)
// The cast to ULONG makes the shift fill with zeros: 0xC000000D gives 3, where a signed shift
// would give -1.
#define NT_INFORMATION(Status) ((static_cast<ULONG>(Status) >> 30) == 1)
#define NT_WARNING(Status) ((static_cast<ULONG>(Status) >> 30) == 2)
#define NT_ERROR(Status) ((static_cast<ULONG>(Status) >> 30) == 3)

#define FIELD_OFFSET(type, field) offsetof(type, field)
// Steps back from a member to its record: a field at offset 16 seen at 0x1010 gives 0x1000.
// Nothing checks that the address is that field.
#define CONTAINING_RECORD(address, type, field) \
  (reinterpret_cast<type*>(reinterpret_cast<PUCHAR>(address) - offsetof(type, field)))

struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

struct SINGLE_LIST_ENTRY {
  SINGLE_LIST_ENTRY* Next;
};
using PSINGLE_LIST_ENTRY = SINGLE_LIST_ENTRY*;

// An empty list is a head linked to itself, which IsListEmpty tests for; a head that is merely
// zeroed does not count as empty.
inline void InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }

inline BOOLEAN IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }

// TRUE when the list is now empty: if A was alone, both its neighbours are the head and compare
// equal. The entry keeps its old links, so a second removal would write through stale neighbours.
inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
  PLIST_ENTRY blink = entry->Blink;
  PLIST_ENTRY flink = entry->Flink;
  blink->Flink = flink;
  flink->Blink = blink;
  return flink == blink;
}

// On an empty list this returns the head itself, not null, so callers test IsListEmpty first.
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Flink;
  RemoveEntryList(entry);
  return entry;
}

inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Blink;
  RemoveEntryList(entry);
  return entry;
}

// The old tail is read before head->Blink is overwritten. On an empty list it is the head, so the
// same writes set both of the head's links.
inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  PLIST_ENTRY blink = head->Blink;
  entry->Flink = head;
  entry->Blink = blink;
  blink->Flink = entry;
  head->Blink = entry;
}

inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  PLIST_ENTRY flink = head->Flink;
  entry->Flink = flink;
  entry->Blink = head;
  flink->Blink = entry;
  head->Flink = entry;
}

// Counted strings; Length and MaximumLength are in bytes.
struct UNICODE_STRING {
  // Three UTF-16 units make Length 6, and the USHORT limits a string to 32767 units.
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

struct STRING {
  USHORT Length;
  USHORT MaximumLength;
  PCHAR Buffer;
};
using ANSI_STRING = STRING;
using PANSI_STRING = STRING*;
using PSTRING = STRING*;

// Interrupt request levels.
#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define PROFILE_LEVEL 27
#define HIGH_LEVEL 31

// Pool types.
enum POOL_TYPE {
  // The paged types, 1 and 5, have the low bit set, the others have it clear; cache alignment adds
  // 4.
  NonPagedPool = 0,
  PagedPool = 1,
  NonPagedPoolMustSucceed = 2,
  NonPagedPoolCacheAligned = 4,
  PagedPoolCacheAligned = 5,
};
