// The machine's drives as host directories, path resolution, the attributes
// the host cannot keep, and the file operations left for the next boot.
#include "machine/file_system.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "machine/module_loader.h"
#include "machine/text_conversion.h"
#include "ntctl/fatal.h"
#include "ntctl/machine_registry.h"

namespace fs = std::filesystem;

namespace machine {
namespace {

// Turns machine paths into host paths under one root directory and keeps the state that goes with
// them. ResolveMachinePath parses a path, checks its drive, gets the root from FileSystemRoot and
// walks the host directories to match names. FileSystemRoot fills a root with folders and module
// files when it first meets it. Postponed renames and deletes wait in the registry as pairs of
// strings until CarryOutPendingFileOperations runs. The state's mutex is not recursive: functions
// ending in Locked need it held, while path resolution must be called without it because
// FileSystemRoot takes it.
constexpr std::uint32_t kAttributeReadonly = 0x01;
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeArchive = 0x20;
constexpr char16_t kSessionManagerPath[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Session Manager";
constexpr char16_t kPendingValue[] = u"PendingFileRenameOperations";

// The process's own root, made when no root is configured and removed with
// the process.
class ProcessRoot {
 public:
  // Makes the directory on the first call and returns the same path afterwards; an empty path_
  // means it has not been made. FileSystemRoot calls this under the state's lock.
  const std::string& Path() {
    if (path_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sorvant-machine-XXXXXX";
      // mkdtemp replaces the X characters in the buffer itself, so pattern holds the real name
      // only after this call.
      NT_ASSERT_MSG(mkdtemp(pattern.data()) != nullptr, "cannot make the machine's file system under %s",
                    pattern.c_str());
      path_ = pattern;
    }
    return path_;
  }
  ~ProcessRoot() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

struct FileSystemState {
  std::mutex lock;
  ProcessRoot processRoot;
  std::set<std::string> prepared;                 // roots given their skeleton
  std::map<std::string, ModuleIdentity> modules;  // by module key
  bool modulesRead = false;
  std::map<std::string, std::uint32_t> attributes;  // by host path
};

FileSystemState& State() {
  // A static object rather than a leaked one: its destructor at process exit is what removes the
  // process's own root.
  static FileSystemState state;
  return state;
}

// A missing key and a missing value both give nullopt, so callers treat them alike as not
// configured.
std::optional<registry::Value> ConfigurationValue(std::u16string_view keyPath, std::u16string_view name) {
  registry::KeyHandle key;
  registry::Value value;
  if (ntctl::MachineRegistry().OpenKey(keyPath, key) != registry::Result::Ok ||
      ntctl::MachineRegistry().QueryValue(key, name, value) != registry::Result::Ok) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> StringValue(const registry::Value& value) {
  if (value.type != registry::TypeSz && value.type != registry::TypeExpandSz) return std::nullopt;
  std::optional<std::u16string> text = registry::Utf16FromBytes(value.data);
  if (!text) return std::nullopt;
  // Registry strings usually carry their terminating null in the data. The text is cut at the
  // first null; without one, find returns npos and the whole text is kept.
  return Narrow(std::u16string_view(*text).substr(0, text->find(u'\0')));
}

// Reads the module directory once and answers from the map afterwards. The caller must hold the
// state's lock, also while it uses the returned reference's first filling.
const std::map<std::string, ModuleIdentity>& ModulesLocked() {
  FileSystemState& state = State();
  if (!state.modulesRead) {
    std::error_code error;
    // With the error code overload a directory that cannot be opened gives an empty loop, and the
    // empty result is then kept like any other.
    for (const auto& entry : fs::directory_iterator(ModuleDirectory(), error)) {
      if (entry.path().extension() != ".so") continue;
      if (std::optional<ModuleIdentity> identity = PeekModule(entry.path().string())) {
        // emplace keeps the first module when two files give the same key.
        state.modules.emplace(ModuleKey(entry.path().filename().string()), *identity);
      }
    }
    state.modulesRead = true;
  }
  return state.modules;
}

std::string ModuleRelativePath(const ModuleIdentity& module) {
  switch (module.kind) {
    case ntctl::ModuleKind::KernelDriver: return "Windows\\System32\\drivers\\" + module.name + ".sys";
    case ntctl::ModuleKind::Dll: return "Windows\\System32\\" + module.name + ".dll";
    case ntctl::ModuleKind::Program: return "Windows\\System32\\" + module.name + ".exe";
  }
  return {};
}

std::string HostRelative(std::string_view machineRelative) {
  std::string host(machineRelative);
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

// The drives' skeleton and the module files, once per root in a process, so
// that what a test deletes stays deleted across a reboot.
void PrepareLocked(const std::string& root) {
  FileSystemState& state = State();
  // insert reports false for a root seen before, which ends the work here. A file deleted later is
  // therefore not made again by the next FileSystemRoot call.
  if (!state.prepared.insert(root).second) return;
  for (const char* directory : {"C/Windows/System32/drivers", "C/Windows/Temp"}) {
    std::error_code error;
    fs::create_directories(fs::path(root) / directory, error);
    NT_ASSERT_MSG(!error, "cannot make %s/%s: %s", root.c_str(), directory, error.message().c_str());
  }
  for (const auto& [key, module] : ModulesLocked()) {
    const fs::path file = fs::path(root) / "C" / HostRelative(ModuleRelativePath(module));
    // A file already in a configured root is kept with its contents.
    if (fs::exists(file)) continue;
    std::ofstream(file, std::ios::binary) << "MZ " << module.name << "\r\n";
  }
}

bool IsRefusedNameCharacter(char c) {
  // The cast matters for bytes from 0x80 up: as a signed char they would be negative and count as
  // control characters, refusing names with UTF-8 text.
  return static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/|?*").find(c) != std::string_view::npos;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The entry of `directory` named `name` without regard to case, or `name`.
std::string FindEntry(const fs::path& directory, const std::string& name) {
  // An exact match wins before the scan. When neither finds anything, or the directory cannot be
  // read, the name comes back as given, so that paths of files yet to be created resolve too.
  std::error_code error;
  if (fs::exists(directory / name, error)) return name;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const std::string found = entry.path().filename().string();
    if (EqualNoCase(found, name)) return found;
  }
  return name;
}

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has an unspecified value; clear makes it empty for the next part.
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Returns the list flat: even positions hold sources, odd ones their targets. A missing value,
// another type or undecodable data gives an empty list.
std::vector<std::string> ReadPendingOperations() {
  std::optional<registry::Value> value = ConfigurationValue(kSessionManagerPath, kPendingValue);
  std::vector<std::string> strings;
  if (!value || value->type != registry::TypeMultiSz) return strings;
  std::optional<std::u16string> text = registry::Utf16FromBytes(value->data);
  if (!text) return strings;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find(u'\0', start);
    if (end == std::u16string::npos) end = text->size();
    strings.push_back(Narrow(std::u16string_view(*text).substr(start, end - start)));
    start = end + 1;
  }
  // The list ends with an empty string; pairs may hold an empty target.
  while (strings.size() % 2 != 0 && !strings.empty() && strings.back().empty()) strings.pop_back();
  return strings;
}

void WritePendingOperations(const std::vector<std::string>& strings) {
  registry::KeyHandle key;
  NT_ASSERT_MSG(ntctl::MachineRegistry().CreateKey(kSessionManagerPath, key) == registry::Result::Ok,
                "cannot create the Session Manager key");
  // No operations means no value at all, rather than a value holding an empty list.
  if (strings.empty()) {
    ntctl::MachineRegistry().DeleteValue(key, kPendingValue);
    return;
  }
  std::u16string data;
  // Each string gets its own null, and one more after the loop closes the list, the form
  // ReadPendingOperations splits.
  for (const std::string& s : strings) data += Widen(s) + u'\0';
  data += u'\0';
  ntctl::MachineRegistry().SetValue(key, kPendingValue, registry::TypeMultiSz, registry::Utf16Bytes(data));
}

constexpr std::string_view kNtPrefix = "\\??\\";

std::string StripNtPrefix(std::string_view name) {
  if (name.starts_with(kNtPrefix)) name.remove_prefix(kNtPrefix.size());
  return std::string(name);
}

}  // namespace

std::string FileSystemRoot() {
  std::optional<std::string> configured;
  // The configuration is read on every call and before the lock is taken, so a changed root takes
  // effect at the next call.
  if (std::optional<registry::Value> value = ConfigurationValue(kFileSystemKeyPath, u"Root")) {
    configured = StringValue(*value);
  }
  std::lock_guard guard(State().lock);
  // A missing, non-string or empty setting falls back to the process's own root, which is only
  // created when this branch is reached.
  const std::string root = configured && !configured->empty() ? *configured : State().processRoot.Path();
  PrepareLocked(root);
  return root;
}

DriveType MachineDriveType(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // C is fixed whatever the configuration says; the other letters exist only when the Drives key
  // has a value for them.
  if (letter == 'C') return DriveType::Fixed;
  if (letter < 'A' || letter > 'Z') return DriveType::NoRootDir;
  std::optional<registry::Value> value =
      ConfigurationValue(std::u16string(kFileSystemKeyPath) + u"\\Drives", std::u16string(1, char16_t(letter)));
  if (!value || value->type != registry::TypeDword || value->data.size() != 4) return DriveType::NoRootDir;
  // The DWORD is stored low byte first: the bytes 05 00 00 00 give 5.
  const std::uint32_t type = value->data[0] | value->data[1] << 8 | value->data[2] << 16 | value->data[3] << 24;
  // Numbers above the last known type become Unknown, which ResolveMachinePath refuses just like a
  // missing drive.
  return type <= static_cast<std::uint32_t>(DriveType::RamDisk) ? static_cast<DriveType>(type) : DriveType::Unknown;
}

// The result is written only after the last check has passed, so on an error resolved keeps what
// it held before.
PathError ResolveMachinePath(std::string_view path, std::string_view currentDirectory, MachinePath& resolved) {
  // This prefix itself starts with two backslashes and must go first, or the next line would take
  // it for a network name.
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  if (path.starts_with("\\\\") || path.starts_with("//")) return PathError::BadNetPath;
  char drive = currentDirectory.empty() ? 'C' : currentDirectory[0];
  std::vector<std::string> parts;
  // Only a letter before the colon makes a drive. In 1:x the colon stays in the first component,
  // which is then refused as a name.
  const bool hasDrive = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
  if (hasDrive) {
    drive = path[0];
    path.remove_prefix(2);
  }
  const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
  const bool sameDrive = !currentDirectory.empty() && EqualNoCase(currentDirectory.substr(0, 1), std::string(1, drive));
  // The current directory counts only for a relative path on its own drive: x with C:\Windows
  // starts from the part Windows, while D:x with the same directory starts at the root of D. The
  // min keeps substr in range when the directory is a single letter.
  if (!rooted && sameDrive) parts = SplitComponents(currentDirectory.substr(std::min<std::size_t>(2, currentDirectory.size())));
  drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
  for (std::string& part : SplitComponents(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to pop and the step is ignored. This keeps a path from
      // climbing out of the drive's directory: ..\..\x from C:\Windows ends as C:\x.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (std::any_of(part.begin(), part.end(), IsRefusedNameCharacter)) return PathError::InvalidName;
    // The platform drops trailing dots and blanks of a name.
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    // A name of nothing but dots and blanks, such as three dots, is empty by now. The single and
    // double dot were handled before the trimming, which would have emptied them too.
    if (part.empty()) return PathError::InvalidName;
    parts.push_back(std::move(part));
  }
  // Names are checked before the drive, so a refused character on a missing drive reports
  // InvalidName.
  const DriveType type = MachineDriveType(drive);
  if (type == DriveType::NoRootDir || type == DriveType::Unknown) return PathError::PathNotFound;
  fs::path host = fs::path(FileSystemRoot()) / std::string(1, drive);
  if (drive != 'C') {
    std::error_code ignored;
    // The skeleton covers only C; the directory of another drive is made when a path on it is
    // first resolved.
    fs::create_directories(host, ignored);
  }
  resolved.machine = std::string(1, drive) + ":";
  for (const std::string& part : parts) {
    // Each lookup happens in the directory found so far, so c:\WINDOWS\system32 becomes C:\Windows
    // and then C:\Windows\System32. The machine path takes the spelling on disk.
    const std::string found = FindEntry(host, part);
    host /= found;
    resolved.machine += "\\" + found;
  }
  // A bare drive needs its backslash: C: becomes C:\.
  if (parts.empty()) resolved.machine += "\\";
  resolved.host = host.string();
  resolved.isRoot = parts.empty();
  return PathError::None;
}

std::uint32_t StoredFileAttributes(const std::string& host, bool directory) {
  std::lock_guard guard(State().lock);
  auto found = State().attributes.find(host);
  if (found != State().attributes.end()) return found->second;
  // A file without a stored entry counts as having just the archive bit, a directory as having
  // none.
  return directory ? 0 : kAttributeArchive;
}

void StoreFileAttributes(const std::string& host, std::uint32_t attributes) {
  std::lock_guard guard(State().lock);
  // The read-only and directory bits are masked out: 0x23 is stored as 0x22.
  State().attributes[host] = attributes & ~(kAttributeReadonly | kAttributeDirectory);
}

void MoveStoredFileAttributes(const std::string& fromHost, const std::string& toHost) {
  std::lock_guard guard(State().lock);
  auto found = State().attributes.find(fromHost);
  // The target's entry goes even when the source has none, so a moved file does not take over the
  // attributes of the file it replaced.
  State().attributes.erase(toHost);
  if (found == State().attributes.end()) return;
  State().attributes[toHost] = found->second;
  State().attributes.erase(found);
}

void ForgetStoredFileAttributes(const std::string& host) {
  std::lock_guard guard(State().lock);
  State().attributes.erase(host);
}

void RecordPendingFileOperation(const std::string& fromMachine, const std::string& toMachine, bool replace) {
  std::vector<std::string> strings = ReadPendingOperations();
  strings.push_back(std::string(kNtPrefix) + fromMachine);
  strings.push_back(toMachine.empty() ? std::string() : (replace ? "!" : "") + std::string(kNtPrefix) + toMachine);
  WritePendingOperations(strings);
}

// Works through the pairs in the order they were recorded, so a later one sees the results of
// earlier ones. A failed pair adds a message and does not stop the rest.
std::vector<std::string> CarryOutPendingFileOperations() {
  const std::vector<std::string> strings = ReadPendingOperations();
  std::vector<std::string> failures;
  // The bound i + 1 skips a last source that has no partner.
  for (std::size_t i = 0; i + 1 < strings.size(); i += 2) {
    const std::string from = StripNtPrefix(strings[i]);
    std::string_view target = strings[i + 1];
    const bool replace = target.starts_with("!");
    if (replace) target.remove_prefix(1);
    MachinePath source, destination;
    std::error_code error;
    if (ResolveMachinePath(from, "C:\\", source) != PathError::None || !fs::exists(source.host, error)) {
      failures.push_back("pending operation on " + from + ": the file is gone");
      continue;
    }
    if (target.empty()) {
      fs::remove(source.host, error);
      ForgetStoredFileAttributes(source.host);
    } else if (ResolveMachinePath(StripNtPrefix(target), "C:\\", destination) != PathError::None ||
               (!replace && fs::exists(destination.host, error))) {
      failures.push_back("pending rename of " + from + " to " + std::string(target) + " refused");
      continue;
    } else {
      fs::rename(source.host, destination.host, error);
      // The attributes follow only after a successful rename; on failure the source keeps them.
      if (!error) MoveStoredFileAttributes(source.host, destination.host);
    }
    if (error) failures.push_back("pending operation on " + from + ": " + error.message());
  }
  // The list is dropped whatever the outcome, so failed operations are reported once and not tried
  // again.
  WritePendingOperations({});
  return failures;
}

// Builds the path from the module's identity without looking at the disk, so it still names a file
// that has been deleted. An unknown module gives an empty string.
std::string ModuleMachinePath(std::string_view imageName) {
  std::lock_guard guard(State().lock);
  const auto& modules = ModulesLocked();
  auto found = modules.find(ModuleKey(imageName));
  return found == modules.end() ? std::string() : "C:\\" + ModuleRelativePath(found->second);
}

// A path that does not resolve and a directory both give false.
bool MachineFileExists(std::string_view machinePath) {
  MachinePath resolved;
  std::error_code error;
  return ResolveMachinePath(machinePath, "C:\\", resolved) == PathError::None &&
         fs::is_regular_file(resolved.host, error);
}

}  // namespace machine
