// Finding a module's resources by type, name and language.
#include "win32/resources.h"

#include <span>
#include <vector>

#include "machine/module_loader.h"
#include "nt/ps.h"
#include "windows.h"

namespace win32 {
namespace {

// Only the 26 ASCII letters fold; other bytes compare as they are, whatever the locale.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The loop stops at the first NUL in either name, so the last comparison holds only if both end
// together: "Type" does not equal "Typelib".
bool NamesEqual(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
  }
  return *a == *b;
}

// A caller's type or name: an id in a pointer's low word, "#123" for an id
// written as text, or a name.
bool Matches(const ResourceKey& key, LPCSTR wanted) {
  // This test comes first because an id in the low word is no address, and reading wanted[0]
  // through it would fault.
  if (IS_INTRESOURCE(wanted)) return key.Name == nullptr && key.Id == reinterpret_cast<ULONG_PTR>(wanted);
  if (wanted[0] == '#') {
    ULONG_PTR id = 0;
    for (const char* p = wanted + 1; *p != '\0'; ++p) {
      // The bound is checked before each multiplication, so id never passes 65535 * 10 + 9 =
      // 655359, however many digits follow.
      if (*p < '0' || *p > '9' || id > 0xFFFF) return false;
      id = id * 10 + static_cast<ULONG_PTR>(*p - '0');
    }
    // The wanted[1] test keeps a lone "#", which leaves id at 0, from matching an entry whose id
    // is 0.
    return key.Name == nullptr && key.Id == id && wanted[1] != '\0';
  }
  return key.Name != nullptr && NamesEqual(key.Name, wanted);
}

}  // namespace

// Type and name select the candidates, then the language ranks them. The error is written only
// when null is returned.
const ResourceEntry* FindResourceEntry(const ResourceTable& table, LPCSTR type, LPCSTR name, WORD language,
                                       bool exactOnly, DWORD& error) {
  const std::span<const ResourceEntry> entries(table.Entries, table.Count);
  std::vector<const ResourceEntry*> candidates;
  bool typeSeen = false;
  for (const ResourceEntry& entry : entries) {
    if (!Matches(entry.Type, type)) continue;
    typeSeen = true;
    if (Matches(entry.Name, name)) candidates.push_back(&entry);
  }
  if (candidates.empty()) {
    error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return nullptr;
  }
  auto first = [&](auto accepts) -> const ResourceEntry* {
    for (const ResourceEntry* entry : candidates) {
      if (accepts(entry->Language)) return entry;
    }
    return nullptr;
  };
  const ResourceEntry* found = first([&](WORD l) { return l == language; });
  if (found == nullptr && !exactOnly) {
    // A request for 0x0407 accepts 0x0807 here, since both have the primary language 0x07.
    found = first([&](WORD l) { return PRIMARYLANGID(l) == PRIMARYLANGID(language); });
    if (found == nullptr) found = first([](WORD l) { return l == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL); });
    if (found == nullptr) found = first([](WORD l) { return l == kEnglishUs; });
    // An empty candidate list returned earlier, so front() exists and a lookup that is not
    // exactOnly succeeds from here on.
    if (found == nullptr) found = candidates.front();
  }
  if (found == nullptr) error = ERROR_RESOURCE_LANG_NOT_FOUND;
  return found;
}

const ResourceTable* ModuleResources(HMODULE module) {
  if (module == nullptr) module = GetModuleHandleA(nullptr);
  auto* image = reinterpret_cast<machine::ModuleImage*>(module);
  // The handle is checked against the process's loaded images before its resources are read, so
  // one that is not loaded gives null.
  if (image == nullptr || !machine::IsLoadedImage(PsGetCurrentProcess(), image)) return nullptr;
  return machine::ImageResources(image);
}

}  // namespace win32

namespace {

// Takes the type before the name, while FindResourceA receives the name first and swaps them.
HRSRC Find(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  if (type == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const win32::ResourceTable* table = win32::ModuleResources(module);
  if (table == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  const win32::ResourceEntry* entry = win32::FindResourceEntry(*table, type, name, language, false, error);
  if (entry == nullptr) SetLastError(error);
  // The handle is the address of the table's own entry, so there is nothing to release.
  return reinterpret_cast<HRSRC>(const_cast<win32::ResourceEntry*>(entry));
}

const win32::ResourceEntry* EntryOf(HRSRC resource) { return reinterpret_cast<const win32::ResourceEntry*>(resource); }

}  // namespace

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  return Find(hModule, lpType, lpName, GetUserDefaultLangID());
}

HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  return Find(hModule, lpType, lpName, wLanguage);
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
  if (hResInfo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Hands out the entry's data pointer itself, which LockResource then returns unchanged.
  return const_cast<void*>(EntryOf(hResInfo)->Data);
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  if (hResInfo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return EntryOf(hResInfo)->Size;
}
