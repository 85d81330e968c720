// RegisterEventSource, ReportEvent and DeregisterEventSource over the
// machine's event log. The text is made when the event is reported, from
// the message table of the source's message file.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "machine/event_log.h"
#include "machine/file_system.h"
#include "windows.h"

namespace {

// A registered source is a heap object whose address serves as the handle, and a locked set of
// live addresses decides which handles are honoured. A report looks its handle up, reads
// EventMessageFile from the source's registry key, loads that module and formats the message with
// the caller's strings. When the key, the module or the message cannot be had, a stock description
// carries the strings instead, so none of these makes the report fail. The caller's strings go
// into the record beside the finished text.
constexpr char kApplicationLog[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
// The most inserts a message can name (%1 to %99).
constexpr std::size_t kMostInserts = 99;

struct EventSource {
  std::string name;
};

struct Sources {
  std::mutex lock;
  std::set<EventSource*> live;
};

// Allocated once and not destroyed, so the lock and the set stay valid for calls made while static
// objects are being torn down at exit.
Sources& Registered() {
  static auto* sources = new Sources;
  return *sources;
}

// Compares the address only and does not read through it, so a foreign or already deregistered
// handle can be passed in and yields null.
EventSource* Lookup(HANDLE handle) {
  std::lock_guard guard(Registered().lock);
  auto* source = static_cast<EventSource*>(handle);
  return Registered().live.count(source) != 0 ? source : nullptr;
}

std::string Lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can give for bytes above 0x7F.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// %SystemRoot% and %windir%, the variables message-file paths use.
std::string ExpandSystemRoot(std::string path) {
  for (const char* variable : {"%systemroot%", "%windir%"}) {
    // The search runs on a lowered copy, but lowering keeps the length, so the position also fits
    // the original text. For "%SystemRoot%\System32\x.dll" it is 0 and the 12 characters of the
    // variable are replaced. Only the first occurrence of a variable is expanded.
    const std::size_t at = Lower(path).find(variable);
    if (at != std::string::npos) path.replace(at, std::char_traits<char>::length(variable), machine::kWindowsDirectory);
  }
  return path;
}

// The source's EventMessageFile; empty when it has none.
std::string MessageFile(const std::string& source) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kApplicationLog + source).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return {};
  }
  char path[MAX_PATH] = {};
  // One byte is held back so that the zeroed buffer still ends in a NUL when the stored value has
  // none.
  DWORD size = sizeof path - 1;
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  // A value that is absent, too long for the buffer or not a string counts as no message file.
  // Both string types are expanded afterwards, not just REG_EXPAND_SZ.
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return ExpandSystemRoot(path);
}

// The message with the strings in its inserts; an insert without a string
// stays as written, as the event viewer shows it.
bool MessageText(const std::string& file, DWORD id, const std::vector<std::string>& strings, std::string& text) {
  HMODULE module = file.empty() ? nullptr : LoadLibraryA(file.c_str());
  if (module == nullptr) return false;
  std::vector<std::string> placeholders;
  std::vector<DWORD_PTR> arguments;
  // This list must be complete before any pointer into it is taken: a growing vector moves its
  // strings and would leave earlier c_str() pointers dangling.
  for (std::size_t i = 0; i < kMostInserts; ++i) {
    placeholders.push_back("%" + std::to_string(i + 1));
  }
  for (std::size_t i = 0; i < kMostInserts; ++i) {
    // With one string given, %1 receives that string and %2 receives the text "%2". Filling 99
    // slots keeps FormatMessage from reading past the array, whatever insert the message names.
    arguments.push_back(reinterpret_cast<DWORD_PTR>(i < strings.size() ? strings[i].c_str() : placeholders[i].c_str()));
  }
  char* formatted = nullptr;
  // FORMAT_MESSAGE_ARGUMENT_ARRAY makes the last parameter a plain array of values in spite of its
  // va_list type. With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter is the address of a
  // pointer, and the result has to go back through LocalFree.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     module, id, 0, reinterpret_cast<LPSTR>(&formatted), 0,
                     reinterpret_cast<va_list*>(arguments.data()));
  FreeLibrary(module);
  if (length == 0) return false;
  text.assign(formatted, length);
  LocalFree(formatted);
  return true;
}

std::string DescriptionNotFound(const std::string& source, DWORD id, const std::vector<std::string>& strings) {
  char text[256];
  // Only the low 16 bits of the identifier are shown: 0x20000099 appears as 153.
  std::snprintf(text, sizeof text,
                "The description for Event ID ( %lu ) in Source ( %s ) could not be found."
                " The following information is part of the event: ",
                static_cast<unsigned long>(id & 0xFFFF), source.c_str());
  std::string description = text;
  // The strings are joined outside the fixed buffer, so its size does not limit them.
  for (std::size_t i = 0; i < strings.size(); ++i) description += (i == 0 ? "" : ", ") + strings[i];
  return description + ".";
}

}  // namespace

HANDLE RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) {
  // A null or empty server name means this machine; any other name is refused.
  if (lpUNCServerName != nullptr && *lpUNCServerName != '\0') {
    SetLastError(ERROR_BAD_NETPATH);
    return nullptr;
  }
  if (lpSourceName == nullptr || *lpSourceName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* source = new EventSource{lpSourceName};
  std::lock_guard guard(Registered().lock);
  Registered().live.insert(source);
  return source;
}

BOOL DeregisterEventSource(HANDLE hEventLog) {
  EventSource* source = Lookup(hEventLog);
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    // The handle leaves the set before the object is freed, so a lookup that comes later does not
    // find it.
    std::lock_guard guard(Registered().lock);
    Registered().live.erase(source);
  }
  delete source;
  return TRUE;
}

BOOL ReportEventA(HANDLE hEventLog, WORD wType, WORD, DWORD dwEventID, PVOID, WORD wNumStrings, DWORD,
                  LPCSTR* lpStrings, LPVOID) {
  EventSource* source = Lookup(hEventLog);
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (wNumStrings > 0 && lpStrings == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> strings;
  // A null entry becomes an empty string rather than being skipped, which keeps the following
  // strings at their insert numbers.
  for (WORD i = 0; i < wNumStrings; ++i) strings.emplace_back(lpStrings[i] != nullptr ? lpStrings[i] : "");
  // The registry and module calls behind the text can change the last error even when the report
  // succeeds, so the caller's value is put back once the text is made.
  const DWORD lastError = GetLastError();
  std::string text;
  if (!MessageText(MessageFile(source->name), dwEventID, strings, text)) {
    text = DescriptionNotFound(source->name, dwEventID, strings);
  }
  SetLastError(lastError);
  machine::WriteEventLog(source->name, wType, dwEventID, std::move(text), std::move(strings));
  return TRUE;
}
