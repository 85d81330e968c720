/*
 * Builds absolute registry paths in a fixed buffer, runs query tables on them and copies string
 * values out. A path is assigned first, then extended or cut back, and QueryKey passes its
 * zero-terminated text on. The two copy routines are callbacks for a query table and find their
 * target in the entry context.
 */
#include "registry_query.h"

#include "ntstatus.h"

bool KeyPath::Assign(PCUNICODE_STRING string) {
  const ULONG characters = string->Length / sizeof(WCHAR);
  // Checked before the first write, so a refused string leaves the old path whole.
  if (characters + 1 > kCharacters) return false;
  for (ULONG i = 0; i < characters; ++i) text[i] = string->Buffer[i];
  length = characters;
  text[length] = 0;
  return true;
}

bool KeyPath::Append(std::u16string_view part) {
  if (length + part.size() + 1 > kCharacters) return false;
  for (char16_t c : part) text[length++] = c;
  text[length] = 0;
  return true;
}

// With \A\B the loop drops B and leaves \A\, ready for a sibling's name. A path without a
// backslash becomes empty.
void KeyPath::CutAfterLastBackslash() {
  while (length > 0 && text[length - 1] != u'\\') --length;
  text[length] = 0;
}

NTSTATUS QueryKey(const KeyPath& path, RTL_QUERY_REGISTRY_TABLE* entries) {
  return RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, path.text, entries, nullptr, nullptr);
}

NTSTATUS CopyRegistryString(PWSTR, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID,
                            PVOID entryContext) {
  if (valueType != REG_SZ && valueType != REG_EXPAND_SZ) return STATUS_OBJECT_TYPE_MISMATCH;
  auto* target = static_cast<NarrowText*>(entryContext);
  const auto* text = static_cast<const WCHAR*>(valueData);
  const ULONG characters = valueLength / sizeof(WCHAR);
  ULONG written = 0;
  // One place stays reserved for the zero, so size must be at least 1.
  for (ULONG i = 0; i < characters && text[i] != 0 && written + 1 < target->size; ++i) {
    // Only the low byte survives: 0x20AC becomes 0xAC.
    target->buffer[written++] = static_cast<char>(text[i] & 0xFF);
  }
  target->buffer[written] = '\0';
  return STATUS_SUCCESS;
}

NTSTATUS CopyRegistryWideString(PWSTR, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID,
                                PVOID entryContext) {
  if (valueType != REG_SZ && valueType != REG_EXPAND_SZ) return STATUS_OBJECT_TYPE_MISMATCH;
  auto* target = static_cast<PUNICODE_STRING>(entryContext);
  const auto* text = static_cast<const WCHAR*>(valueData);
  const ULONG room = target->MaximumLength / sizeof(WCHAR);
  const ULONG characters = valueLength / sizeof(WCHAR);
  ULONG written = 0;
  // No zero is added. A MaximumLength of 10 bytes takes five characters, and Length then becomes
  // 10.
  for (; written < characters && text[written] != 0 && written < room; ++written) target->Buffer[written] = text[written];
  target->Length = static_cast<USHORT>(written * sizeof(WCHAR));
  return STATUS_SUCCESS;
}
