// The kernel's registry calls. Keys are objects of the object manager:
// kernel callers get handles in the system table and close them with
// ZwClose. Every call runs at PASSIVE_LEVEL or APC_LEVEL only.
#pragma once

#include "nt/ob.h"
#include "nt/rtl_registry.h"
#include "ntdef.h"
#include "ntstatus.h"

// Key access rights. The stand-in grants what is asked.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ ((READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                   \
  ((STANDARD_RIGHTS_REQUIRED | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
    KEY_NOTIFY | KEY_CREATE_LINK) &                                                                      \
   ~SYNCHRONIZE)

// ZwCreateKey options and dispositions. The machine's registry is saved
// only when the machine asks, so volatile keys need nothing of their own.
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

enum KEY_INFORMATION_CLASS {
  KeyBasicInformation = 0,
  KeyNodeInformation = 1,
  KeyFullInformation = 2,
};

enum KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation = 0,
  KeyValueFullInformation = 1,
  KeyValuePartialInformation = 2,
};

// The records below end in a variable part; a caller's buffer is sized by
// the ResultLength the call reports, and the fixed part is what comes before
// the variable member (FIELD_OFFSET).
struct KEY_BASIC_INFORMATION {
  LARGE_INTEGER LastWriteTime;  // the store keeps no write times: always 0
  ULONG TitleIndex;
  ULONG NameLength;  // bytes
  WCHAR Name[1];
};
using PKEY_BASIC_INFORMATION = KEY_BASIC_INFORMATION*;

struct KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;  // from the start of the record; the data is 4-aligned after the name
  ULONG DataLength;
  ULONG NameLength;  // bytes
  WCHAR Name[1];
};
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;

struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

// ObjectName is absolute ("\Registry\Machine\...") or, with RootDirectory
// set to a key handle, relative to that key. Names match without regard to
// case whatever the attributes say. STATUS_OBJECT_NAME_NOT_FOUND when a key
// on the path does not exist.
NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
// Creates the last key of the path only: a missing parent gives
// STATUS_OBJECT_NAME_NOT_FOUND. The class is kept for a key created new.
NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                     ULONG TitleIndex, PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition);
// STATUS_CANNOT_DELETE while the key has subkeys. The handle stays open;
// every later call through it gives STATUS_KEY_DELETED.
NTSTATUS ZwDeleteKey(HANDLE KeyHandle);

// Partial and full information. *ResultLength is always the length the
// whole record needs; a buffer shorter than the fixed part gets
// STATUS_BUFFER_TOO_SMALL and nothing, a longer one that cannot hold
// everything gets the fixed part, what fits of the rest, and
// STATUS_BUFFER_OVERFLOW.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength);
// The bytes are kept exactly as given, whatever the type says.
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                       ULONG DataSize);
NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName);

// Subkeys come in name order without regard to case, values in the order
// they were created; an index past the end gives STATUS_NO_MORE_ENTRIES.
// Buffers follow the rules of ZwQueryValueKey. Subkeys: basic information.
NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                        PVOID KeyInformation, ULONG Length, PULONG ResultLength);
NTSTATUS ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, PULONG ResultLength);
