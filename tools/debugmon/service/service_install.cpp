#include "service/service_install.h"

namespace debugmon {
namespace {

constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\WyxMon";
constexpr char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Wyxmon";
constexpr DWORD kTypesSupported = 7;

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

bool WriteValues(const char* path, auto write) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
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

std::string ServiceImagePath(const std::string& programPath) {
  const std::string path = programPath.find(' ') != std::string::npos ? "\"" + programPath + "\"" : programPath;
  return path + " /s";
}

bool IsInstalled() {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  ScHandle service(OpenServiceA(manager.Get(), kServiceName, SERVICE_QUERY_CONFIG));
  return static_cast<bool>(service);
}

bool InstallService(const std::string& programPath, DWORD port) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  const std::string imagePath = ServiceImagePath(programPath);
  ScHandle service(CreateServiceA(manager.Get(), kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return false;
  const bool source = WriteValues(kEventSourceKey, [&](HKEY key) {
    return RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(programPath.c_str()),
                          static_cast<DWORD>(programPath.size() + 1)) == ERROR_SUCCESS &&
           SetDword(key, "TypesSupported", kTypesSupported);
  });
  return source && WriteValues(kServiceKey, [&](HKEY key) { return SetDword(key, "Port", port); });
}

bool RemoveService() {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  ScHandle service(OpenServiceA(manager.Get(), kServiceName, DELETE));
  return service && DeleteService(service.Get());
}

}  // namespace debugmon
