// FindFirstFile and FindNextFile: a directory's names matching a pattern,
// taken when the search starts, in the order of their names.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "disk_files.h"
#include "machine/file_system.h"

namespace fs = std::filesystem;

namespace {

// Takes a directory's listing once, when a search starts, and then hands it out one entry per
// call. FindFirstFileA splits the path into directory and pattern, collects and sorts the matching
// names, fills in the first entry and stores the list in a table under a new handle. FindNextFileA
// finds the list by that handle and moves one entry on; FindClose drops it. Size, time and
// attributes are read from the host when an entry is handed out, so they can be newer than the
// names. Threads share the table, and its lock guards each use of it.
struct FoundName {
  std::string name;
  std::string host;
};

struct Search {
  std::vector<FoundName> names;
  std::size_t next = 0;
};

struct SearchTable {
  std::mutex lock;
  std::map<std::uintptr_t, Search> searches;
  // Goes up by 4 for each search and does not step back on FindClose, so a closed handle is not
  // soon given to another search.
  std::uintptr_t nextHandle = 0x1000;
};

SearchTable& Searches() {
  // Allocated and not deleted, so the table can still be used while other static objects are
  // destroyed at exit.
  static auto* table = new SearchTable;
  return *table;
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char above 0x7F can be.
char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// '*' any run, '?' one character; "*.*" matches names without a dot too.
bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // star is the last '*' seen and resume the place in the name where its run ends. On a mismatch
  // the run grows by one character and matching restarts after the star: "*.txt" on "a.b.txt"
  // first tries the dot at 1, fails on 'b', and then succeeds from the dot at 3.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Folded(pattern[p]) == Folded(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The platform's FILETIME: 100-ns units since 1601.
FILETIME FileTimeOf(const struct timespec& time) {
  constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;
  const std::uint64_t value = kEpochDifference + static_cast<std::uint64_t>(time.tv_sec) * 10000000ULL +
                              static_cast<std::uint64_t>(time.tv_nsec) / 100;
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

void Fill(const FoundName& found, WIN32_FIND_DATAA& data) {
  data = {};
  struct stat info {};
  stat(found.host.c_str(), &info);
  const bool directory = S_ISDIR(info.st_mode);
  DWORD attributes = machine::StoredFileAttributes(found.host, directory);
  if (directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is used just when no other attribute is
  // set.
  data.dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  data.ftCreationTime = data.ftLastAccessTime = data.ftLastWriteTime = FileTimeOf(info.st_mtim);
  if (!directory) {
    // A file of 5 GiB, 0x140000000 bytes, gives high 1 and low 0x40000000. A directory keeps the
    // zeros set above.
    data.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(info.st_size) >> 32);
    data.nFileSizeLow = static_cast<DWORD>(info.st_size);
  }
  std::strncpy(data.cFileName, found.name.c_str(), MAX_PATH - 1);
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string spec = lpFileName;
  const std::size_t slash = spec.find_last_of("\\/");
  const std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
  // The separator stays on the directory, so "C:\*.txt" searches "C:\" and not "C:", which would
  // mean the drive's current directory.
  std::string directoryName = slash == std::string::npos ? "." : spec.substr(0, slash + 1);
  if (slash == std::string::npos && spec.size() >= 2 && spec[1] == ':') directoryName = spec.substr(0, 2);
  machine::MachinePath directory;
  if (!win32::ResolveCallerPath(directoryName.c_str(), directory)) return INVALID_HANDLE_VALUE;
  std::error_code error;
  if (!fs::is_directory(directory.host, error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Search search;
  if (!directory.isRoot) {
    // directory_iterator leaves out "." and "..", so they are added by hand. They go in before the
    // sorted entries because a name such as "!a" would sort ahead of them.
    for (const char* dot : {".", ".."}) {
      if (Matches(pattern, dot)) search.names.push_back({dot, directory.host});
    }
  }
  std::vector<FoundName> entries;
  for (const auto& entry : fs::directory_iterator(directory.host, error)) {
    const std::string name = entry.path().filename().string();
    if (Matches(pattern, name)) entries.push_back({name, entry.path().string()});
  }
  std::sort(entries.begin(), entries.end(), [](const FoundName& a, const FoundName& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) { return Folded(x) < Folded(y); });
  });
  search.names.insert(search.names.end(), entries.begin(), entries.end());
  if (search.names.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Fill(search.names[0], *lpFindFileData);
  search.next = 1;
  std::lock_guard guard(Searches().lock);
  const std::uintptr_t handle = Searches().nextHandle;
  Searches().nextHandle += 4;
  Searches().searches.emplace(handle, std::move(search));
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HANDLE>(handle);
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  // Held through Fill as well, since search refers into the table and a FindClose on another
  // thread could erase it.
  std::lock_guard guard(Searches().lock);
  auto found = Searches().searches.find(reinterpret_cast<std::uintptr_t>(hFindFile));
  if (found == Searches().searches.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Search& search = found->second;
  // The index stays at the end, so further calls give the same error until the handle is closed.
  if (search.next >= search.names.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Fill(search.names[search.next++], *lpFindFileData);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  std::lock_guard guard(Searches().lock);
  if (Searches().searches.erase(reinterpret_cast<std::uintptr_t>(hFindFile)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
