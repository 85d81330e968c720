// A module's resources: one table of entries (type, id or name, language,
// data) per module, and the calls that find and load them. Every kind of
// resource joins the same table; a message table is one of them.
//
// A module that has resources makes its table visible beside its descriptor
// with SORVANT_MODULE_RESOURCES; the loader reads it when it loads the
// module.
#pragma once

#include <cstdint>

#include "libloader.h"
#include "win32/base_types.h"
#include "win32/heap.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

// A resource's type or name: an id in the low word of a pointer whose high
// bits are zero, or a name.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// Resource types by id.
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)

// Languages: the primary language in the low ten bits, the sublanguage above.
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
#define LANG_NEUTRAL 0x00
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FRENCH 0x0c
#define LANG_ITALIAN 0x10
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
#define SUBLANG_GERMAN_SWISS 0x02

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#endif

namespace win32 {

// A type or name as a module's table writes it: an id, or a name when Name
// is set (compared without regard to ASCII case, as the platform does).
struct ResourceKey {
  constexpr ResourceKey(WORD id) : Id(id), Name(nullptr) {}  // NOLINT: ids and names both convert
  constexpr ResourceKey(const char* name) : Id(0), Name(name) {}  // NOLINT
  WORD Id;
  const char* Name;
};

struct ResourceEntry {
  ResourceKey Type;
  ResourceKey Name;
  WORD Language;
  const void* Data;
  DWORD Size;
};

struct ResourceTable {
  const ResourceEntry* Entries;
  DWORD Count;
};

inline constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The entry of `table` for type, name and language, looked up in the order
// exact language, same primary language, neutral, English (US), first
// present; null with the Win32 error (type, name or language not found) in
// `error`. `exactOnly` stops after the exact language.
const ResourceEntry* FindResourceEntry(const ResourceTable& table, LPCSTR type, LPCSTR name, WORD language,
                                       bool exactOnly, DWORD& error);

// The resource table of a loaded module, or null when it has none.
const ResourceTable* ModuleResources(HMODULE module);

}  // namespace win32

// The table a module makes visible.
#define SORVANT_MODULE_RESOURCES(table)                                                         \
  extern "C" __attribute__((visibility("default"))) const ::win32::ResourceTable* SorvantModuleResources() { \
    return &(table);                                                                              \
  }

// NULL names the calling process's program. FindResource looks for the
// machine user's language (GetUserDefaultLangID) in the lookup order.
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
// The data stay with the module while it is loaded; nothing is copied.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);

inline HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) { return FindResourceA(module, name, type); }
inline HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  return FindResourceExA(module, type, name, language);
}

// String tables: the string with id N lives in block N / 16 + 1 of type
// RT_STRING, 16 strings a block, each a count of UTF-16 code units and the
// units. The A form converts to the ANSI code page. Both copy at most
// cchBufferMax - 1 characters and a NUL and return the number copied; a
// missing id gives 0 and an empty buffer.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
inline int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  return LoadStringA(instance, id, buffer, size);
}
