// Reading the registry by table: RtlQueryRegistryValues walks a table of
// entries, each naming a value of the current key and where it goes.
#pragma once

#include "ntdef.h"

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

// What Path is relative to. A Path that starts with a backslash is absolute
// whatever the root says.
#define RTL_REGISTRY_ABSOLUTE 0    // Path is "\Registry\..."
#define RTL_REGISTRY_SERVICES 1    // \Registry\Machine\System\CurrentControlSet\Services
#define RTL_REGISTRY_CONTROL 2     // \Registry\Machine\System\CurrentControlSet\Control
#define RTL_REGISTRY_WINDOWS_NT 3  // \Registry\Machine\Software\Microsoft\Windows NT\CurrentVersion
#define RTL_REGISTRY_DEVICEMAP 4   // \Registry\Machine\Hardware\DeviceMap
#define RTL_REGISTRY_USER 5        // \Registry\User\<the machine's one user>
#define RTL_REGISTRY_MAXIMUM 6
// Or-ed into RelativeTo: a key that cannot be opened gives success and
// nothing is queried.
#define RTL_REGISTRY_OPTIONAL 0x80000000L

// Entry flags.
// Name is a path relative to the key the call opened; the entries that
// follow read that key. A missing subkey fails the whole query.
#define RTL_QUERY_REGISTRY_SUBKEY 0x00000001
// A missing value fails the query with STATUS_OBJECT_NAME_NOT_FOUND and no
// default is used.
#define RTL_QUERY_REGISTRY_REQUIRED 0x00000004
// REG_MULTI_SZ arrives as one block and REG_EXPAND_SZ as stored, instead of
// one REG_SZ per string and REG_SZ.
#define RTL_QUERY_REGISTRY_NOEXPAND 0x00000010
// No routine: the value is stored at EntryContext (see RtlQueryRegistryValues).
#define RTL_QUERY_REGISTRY_DIRECT 0x00000020

using PRTL_QUERY_REGISTRY_ROUTINE = NTSTATUS (*)(PWSTR ValueName, ULONG ValueType, PVOID ValueData,
                                                 ULONG ValueLength, PVOID Context, PVOID EntryContext);

// The table ends with an entry whose QueryRoutine and Name are both NULL.
// Every other entry names its value (or, with SUBKEY, its key); an entry
// that would enumerate all values of a key is not in the stand-in and stops
// the machine, as do unknown flags.
struct RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;  // 0 for a string type: measured up to its NUL (two NULs for REG_MULTI_SZ)
};
using PRTL_QUERY_REGISTRY_TABLE = RTL_QUERY_REGISTRY_TABLE*;

// Entries are handled in order and the first failure ends the query with
// its status; what earlier entries stored stays stored.
//
// A value that is present goes to the entry's QueryRoutine, strings with
// their NUL counted in ValueLength. A missing one fails a REQUIRED entry;
// otherwise its default goes the same way when DefaultType is not REG_NONE,
// and nothing happens when it is.
//
// DIRECT entries name the type of their target in DefaultType, which the
// value's type must match (REG_SZ and REG_EXPAND_SZ count as one type): a
// value of another type fails the query with STATUS_OBJECT_TYPE_MISMATCH and
// the target is left as it was. The targets:
//  - REG_DWORD: the ULONG at EntryContext takes the data; data longer than
//    four bytes gives STATUS_BUFFER_TOO_SMALL.
//  - REG_SZ, REG_EXPAND_SZ, and REG_MULTI_SZ with NOEXPAND: the
//    UNICODE_STRING at EntryContext. A NULL Buffer is allocated from paged
//    pool (free it with RtlFreeUnicodeString); a buffer that cannot hold the
//    string and its NUL gives STATUS_BUFFER_TOO_SMALL. Length leaves the
//    final NUL out.
//
// Environment must be NULL: there is no environment in the kernel, so
// REG_EXPAND_SZ text arrives unchanged.
NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable, PVOID Context,
                                PVOID Environment);
