// FormatMessage over the message tables of modules and of the system.
#include "win32/format_message.h"

#include <cstring>
#include <map>
#include <span>
#include <string>

#include "message_inserts.h"
#include "ntctl/fatal.h"
#include "system_messages.h"
#include "win32/message_table.h"
#include "windows.h"

namespace {

// Finds a message text, expands its inserts and delivers the result. FormatMessageA takes the text
// from the caller's string, or looks in the module's table and then the system's, wraps the
// caller's arguments in a function from insert index to value, and hands both to
// win32::ExpandInserts. The two lookups return an error code and leave the last error alone, so a
// miss in the module can still be answered by the system table. Errors reported to the caller pass
// through Fail, which sets the last error and gives the length 0.
DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The message's text from the module's table: ERROR_SUCCESS, or why not.
DWORD ModuleMessage(HMODULE module, DWORD id, WORD language, std::string& text) {
  const win32::ResourceTable* table = win32::ModuleResources(module);
  if (table == nullptr) return ERROR_RESOURCE_DATA_NOT_FOUND;
  DWORD error = ERROR_SUCCESS;
  // Language 0 looks for English (US). The flag language != 0 tells the lookup whether the caller
  // named the language or got this default.
  const win32::ResourceEntry* entry = win32::FindResourceEntry(
      *table, RT_MESSAGETABLE, MAKEINTRESOURCE(1), language != 0 ? language : win32::kEnglishUs, language != 0, error);
  if (entry == nullptr) return error;
  switch (win32::FindMessageText({static_cast<const BYTE*>(entry->Data), entry->Size}, id, text)) {
    case win32::MessageLookup::Found: return ERROR_SUCCESS;
    case win32::MessageLookup::NotFound: return ERROR_MR_MID_NOT_FOUND;
    case win32::MessageLookup::Malformed: return ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  return ERROR_MR_MID_NOT_FOUND;
}

DWORD SystemMessage(DWORD id, WORD language, std::string& text) {
  if (language != 0 && language != win32::kEnglishUs && language != MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL)) {
    return ERROR_RESOURCE_LANG_NOT_FOUND;
  }
  return win32::FindMessageText(win32::SystemMessageTable(), id, text) == win32::MessageLookup::Found
             ? ERROR_SUCCESS
             : ERROR_MR_MID_NOT_FOUND;
}

// The caller's arguments as insert values. A va_list is read once, in
// index order, with each index's kind, so that any insert can be taken
// again.
win32::InsertArgument InsertValues(const std::string& text, DWORD flags, va_list* arguments) {
  // Inserts count from 1, so %1 is array[0]. The array's length is not known here: the caller must
  // supply an element for every insert in the text.
  if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
    const auto* array = reinterpret_cast<const DWORD_PTR*>(arguments);
    return [array](unsigned index, win32::InsertKind) { return std::optional<DWORD_PTR>(array[index - 1]); };
  }
  std::map<unsigned, win32::InsertKind> kinds;
  // emplace keeps the first kind seen for an index that occurs twice. The map is ordered, so its
  // last key is the highest insert: "%2 before %1" gives 2, and the loop reads argument 1 before
  // argument 2.
  win32::ForEachInsert(text, [&](unsigned index, win32::InsertKind kind) { kinds.emplace(index, kind); });
  std::map<unsigned, DWORD_PTR> values;
  const unsigned highest = kinds.empty() ? 0 : kinds.rbegin()->first;
  for (unsigned index = 1; index <= highest; ++index) {
    const auto kind = kinds.find(index);
    // va_arg can't step over an argument of unknown type, so a text with %1 and %3 but no %2 stops
    // here.
    NT_ASSERT_MSG(kind != kinds.end(), "FormatMessage with a va_list and no insert %%%u: its type is unknown", index);
    switch (kind->second) {
      case win32::InsertKind::String:
      case win32::InsertKind::Pointer: values[index] = reinterpret_cast<DWORD_PTR>(va_arg(*arguments, void*)); break;
      // Read as unsigned, so -1 is stored as 0xFFFFFFFF without sign extension.
      case win32::InsertKind::Int32: values[index] = va_arg(*arguments, unsigned); break;
      case win32::InsertKind::Int64: values[index] = va_arg(*arguments, unsigned long long); break;
    }
  }
  // The map is captured by value because the function is called after this one has returned.
  return [values](unsigned index, win32::InsertKind) -> std::optional<DWORD_PTR> { return values.at(index); };
}

}  // namespace

DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, va_list* Arguments) {
  const DWORD width = dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  NT_ASSERT_MSG(width == 0 || width == FORMAT_MESSAGE_MAX_WIDTH_MASK,
                "FormatMessage with a line width of %u, which the stand-in does not provide", width);
  if (lpBuffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const WORD language = static_cast<WORD>(dwLanguageId);
  std::string text;
  if (dwFlags & FORMAT_MESSAGE_FROM_STRING) {
    if (lpSource == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    text = static_cast<const char*>(lpSource);
  } else {
    // Starts as a failure so that a call with the system flag alone enters the second lookup.
    DWORD error = ERROR_MR_MID_NOT_FOUND;
    if (dwFlags & FORMAT_MESSAGE_FROM_HMODULE) {
      error = ModuleMessage(static_cast<HMODULE>(const_cast<void*>(lpSource)), dwMessageId, language, text);
    }
    if (error != ERROR_SUCCESS && (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      error = SystemMessage(dwMessageId, language, text);
    }
    if (!(dwFlags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) error = ERROR_INVALID_PARAMETER;
    if (error != ERROR_SUCCESS) return Fail(error);
  }
  const bool ignoreInserts = (dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  // A '%' need not begin an insert, so ForEachInsert decides. A real insert with no arguments has
  // no value to take, and the call fails.
  if (!ignoreInserts && Arguments == nullptr && text.find('%') != std::string::npos) {
    bool hasInsert = false;
    win32::ForEachInsert(text, [&](unsigned, win32::InsertKind) { hasInsert = true; });
    if (hasInsert) return Fail(ERROR_INVALID_PARAMETER);
  }
  const win32::InsertArgument argument =
      ignoreInserts || Arguments == nullptr ? win32::InsertArgument([](unsigned, win32::InsertKind) {
        return std::optional<DWORD_PTR>();
      })
                                            : InsertValues(text, dwFlags, Arguments);
  const std::optional<std::string> expanded =
      win32::ExpandInserts(text, argument, {ignoreInserts, width == FORMAT_MESSAGE_MAX_WIDTH_MASK});
  if (!expanded) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD length = static_cast<DWORD>(expanded->size());
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // In this mode nSize is a minimum: 19 characters with nSize 0 take 20 bytes, the last for the
    // terminator. lpBuffer is then the address of the caller's pointer, and the caller frees the
    // block with LocalFree.
    auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, std::max<SIZE_T>(nSize, length + 1)));
    std::memcpy(block, expanded->c_str(), length + 1);
    *reinterpret_cast<LPSTR*>(lpBuffer) = block;
  } else {
    if (length + 1 > nSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpBuffer, expanded->c_str(), length + 1);
  }
  // An empty text also returns 0, and this is how a caller can tell it from a failure.
  SetLastError(ERROR_SUCCESS);
  return length;
}
