// Building blocks of the driver's registry queries: absolute key paths in a
// bounded buffer and the entries of a query table.
#pragma once

#include <string_view>

#include "nt/rtl_registry.h"
#include "ntdef.h"

// An absolute key path of at most 254 characters and its zero.
struct KeyPath {
  static constexpr ULONG kCharacters = 255;
  WCHAR text[kCharacters];
  ULONG length;

  // False, leaving the path as it was, when the result would not fit.
  bool Assign(PCUNICODE_STRING string);
  bool Append(std::u16string_view part);
  // The last component goes; the backslash before it stays.
  void CutAfterLastBackslash();
};

// One query of the key at `path` with `entries`, ended by kEndOfTable.
NTSTATUS QueryKey(const KeyPath& path, RTL_QUERY_REGISTRY_TABLE* entries);

inline RTL_QUERY_REGISTRY_TABLE SubkeyEntry(PCWSTR name) {
  return {nullptr, RTL_QUERY_REGISTRY_SUBKEY, const_cast<PWSTR>(name), nullptr, REG_NONE, nullptr, 0};
}

inline RTL_QUERY_REGISTRY_TABLE RequiredDword(PCWSTR name, ULONG* target) {
  return {nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED, const_cast<PWSTR>(name), target,
          REG_DWORD, nullptr, 0};
}

inline RTL_QUERY_REGISTRY_TABLE OptionalDword(PCWSTR name, ULONG* target, const ULONG* defaultValue) {
  return {nullptr, RTL_QUERY_REGISTRY_DIRECT,  const_cast<PWSTR>(name), target, REG_DWORD,
          const_cast<ULONG*>(defaultValue), sizeof(ULONG)};
}

// A value handed to `routine` with `context` as its entry context; strings
// and multi-strings arrive whole (NOEXPAND).
inline RTL_QUERY_REGISTRY_TABLE RoutineEntry(PRTL_QUERY_REGISTRY_ROUTINE routine, bool required, PCWSTR name,
                                             PVOID context) {
  return {routine, static_cast<ULONG>(RTL_QUERY_REGISTRY_NOEXPAND | (required ? RTL_QUERY_REGISTRY_REQUIRED : 0)),
          const_cast<PWSTR>(name), context, REG_NONE, nullptr, 0};
}

inline constexpr RTL_QUERY_REGISTRY_TABLE kEndOfTable{};

// The target of CopyRegistryString: 8-bit text of at most size - 1
// characters and a zero, cut when longer.
struct NarrowText {
  char* buffer;
  ULONG size;
};
// A REG_SZ into a NarrowText.
NTSTATUS CopyRegistryString(PWSTR valueName, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID context,
                            PVOID entryContext);

// The target of CopyRegistryWideString: a counted wide string over a fixed
// buffer, cut when longer.
NTSTATUS CopyRegistryWideString(PWSTR valueName, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID context,
                                PVOID entryContext);
