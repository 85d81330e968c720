// The machine's file system: drive C: (and the other drives the
// configuration names) are directories of the host under the machine's root,
// with \Windows, \Windows\System32, \Windows\System32\drivers and
// \Windows\Temp, and a file for every module of the module directory where
// the platform keeps it (kernel drivers in System32\drivers as NAME.sys, DLLs
// as NAME.dll and programs as NAME.exe in System32).
//
// The root is the REG_SZ `Root` of HKLM\SOFTWARE\Sorvant\FileSystem; without
// one it is a directory made for the process under $TMPDIR and removed when
// the process ends. The REG_DWORD values of its `Drives` subkey give the
// drive type of other letters ("D" = 5 for a CD-ROM drive).
//
// Names are matched without regard to case, as the platform does; a name
// that is created keeps the case it was given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

inline constexpr char16_t kFileSystemKeyPath[] = u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\FileSystem";
inline constexpr char kWindowsDirectory[] = "C:\\Windows";
inline constexpr char kSystemDirectory[] = "C:\\Windows\\System32";
inline constexpr char kDriversDirectory[] = "C:\\Windows\\System32\\drivers";
inline constexpr char kTempDirectory[] = "C:\\Windows\\Temp";

// The host directory that holds the drives, prepared on first use.
std::string FileSystemRoot();

// Drive types as the platform numbers them.
enum class DriveType : std::uint32_t { Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5,
                                       RamDisk = 6 };
DriveType MachineDriveType(char letter);

enum class PathError { None, InvalidName, PathNotFound, BadNetPath };

struct MachinePath {
  std::string machine;  // "C:\Windows\System32\x.dll", as resolved
  std::string host;     // where it lives on the host
  bool isRoot = false;  // a drive's root directory
};

// Resolves an absolute ("C:\x"), rooted ("\x"), drive-relative ("C:x") or
// relative path against `currentDirectory` (itself absolute). "." and ".."
// are taken out (".." stops at the drive's root, so no path leaves it);
// existing components are found without regard to case. A drive that does
// not exist gives PathNotFound, a UNC name BadNetPath, a component with a
// character the platform refuses in names InvalidName.
PathError ResolveMachinePath(std::string_view path, std::string_view currentDirectory, MachinePath& resolved);

// The attributes the host cannot keep (hidden, system, archive), by host
// path; read-only is the host's write permission.
std::uint32_t StoredFileAttributes(const std::string& host, bool directory);
void StoreFileAttributes(const std::string& host, std::uint32_t attributes);
void MoveStoredFileAttributes(const std::string& fromHost, const std::string& toHost);
void ForgetStoredFileAttributes(const std::string& host);

// A rename (or, with an empty `to`, a delete) left for the next boot, kept
// where the platform keeps it: the Session Manager's
// PendingFileRenameOperations.
void RecordPendingFileOperation(const std::string& fromMachine, const std::string& toMachine, bool replace);
// Carries them out, in order, and clears the value; returns what could not
// be done.
// A rename replaces an existing target only when recorded with `replace`.
std::vector<std::string> CarryOutPendingFileOperations();

// Where the file of a module lives in the machine, e.g.
// "C:\Windows\System32\drivers\Ondrick.sys"; empty for a name that is no module.
std::string ModuleMachinePath(std::string_view imageName);

// Whether the machine path names an existing file (not a directory).
bool MachineFileExists(std::string_view machinePath);

}  // namespace machine
