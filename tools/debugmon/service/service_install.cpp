/*
 * Installs, removes and finds the service through the service control manager, and keeps its
 * settings in the registry. Creating the entry also writes the event source key, which names the
 * program as the file holding the message texts. The port and the listening address are values in
 * the service's own key, so they can be read once the service exists. Failures come back as false
 * or an empty text, without the system's error code.
 */
#include "service/service_install.h"

namespace debugmon {
namespace {

constexpr DWORD kTypesSupported = 7;

std::string ServiceKey(const std::string& name) { return "SYSTEM\\CurrentControlSet\\Services\\" + name; }
std::string EventSourceKey(const std::string& name) {
  return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + name;
}

// Owns one service manager handle and closes it on every way out of a function. It cannot be
// copied, since two owners would close the same handle twice.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// Creates the key or opens an existing one, lets `write` set the values, and closes the key
// whether or not that worked. The result is true only if both steps succeeded.
bool WriteValues(const std::string& path, auto write) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool written = write(key);
  RegCloseKey(key);
  return written;
}

bool SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

}  // namespace

std::string ProgramPath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // When the buffer is too small GetModuleFileNameA returns its full size, so a path that was cut
  // becomes an empty text and not a wrong path.
  return std::string(path, length < sizeof path ? length : 0);
}

std::string ServiceImagePath(const std::string& programPath) {
  // Without quotes Windows would split the command at the space. "C:\My Tools\mon.exe" is stored
  // with quotes around it and /s after them, while "C:\mon.exe" stays bare.
  const std::string path = programPath.find(' ') != std::string::npos ? "\"" + programPath + "\"" : programPath;
  return path + " /s";
}

// False also when the manager cannot be opened with full access, for example for a user without
// administrator rights, so it does not prove that the service is absent.
bool IsInstalled(const std::string& name) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  ScHandle service(OpenServiceA(manager.Get(), name.c_str(), SERVICE_QUERY_CONFIG));
  return static_cast<bool>(service);
}

bool CreateServiceEntry(const std::string& name, const std::string& programPath) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  const std::string imagePath = ServiceImagePath(programPath);
  // The name serves as display name too, and the service starts on demand, not at boot.
  ScHandle service(CreateServiceA(manager.Get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return false;
  return WriteValues(EventSourceKey(name), [&](HKEY key) {
    // The size counts the terminating zero, which registry strings are stored with.
    return RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(programPath.c_str()),
                          static_cast<DWORD>(programPath.size() + 1)) == ERROR_SUCCESS &&
           SetDword(key, "TypesSupported", kTypesSupported);
  });
}

bool WritePort(const std::string& name, DWORD port) {
  return WriteValues(ServiceKey(name), [&](HKEY key) { return SetDword(key, "Port", port); });
}

bool RemoveService(const std::string& name) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  ScHandle service(OpenServiceA(manager.Get(), name.c_str(), DELETE));
  // DeleteService marks the service for deletion; it disappears once it has stopped and the open
  // handles to it are closed.
  return service && DeleteService(service.Get());
}

bool ReadPort(const std::string& name, DWORD& port) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  // Registry value names ignore case, so "port" finds the value WritePort stores as "Port". A
  // value of another type counts as not found and leaves the caller's port unchanged.
  const bool found = RegQueryValueExA(key, "port", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                         ERROR_SUCCESS &&
                     type == REG_DWORD;
  RegCloseKey(key);
  if (found) port = value;
  return found;
}

std::string ReadListenAddress(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char text[64] = {};
  // One byte of the zeroed buffer is held back, because a registry string may be stored without
  // its terminator. Text longer than 63 bytes fails the query and gives an empty result.
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  const bool found = RegQueryValueExA(key, "ListenAddress", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                         ERROR_SUCCESS &&
                     type == REG_SZ;
  RegCloseKey(key);
  return found ? std::string(text) : std::string();
}

}  // namespace debugmon
