// The service entry in the machine's registry, through the service control
// manager and the registry API.
#include "service/service_install.h"

#include <gtest/gtest.h>

#include <string>

#include "ntctl/machine_registry.h"
#include "testsupport/client_program.h"

namespace {

// SetUp empties the registry and loads a bare Services key, so a service a test finds there was
// made by that test.
class ServiceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ntctl::ClearMachineRegistry();
    ASSERT_TRUE(ntctl::LoadMachineRegistry("REGEDIT4\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services]\r\n\r\n")
                    .ok);
  }

  static std::string StringValue(const char* path, const char* name) {
    HKEY key = nullptr;
    // A missing key and a missing value come back as marker texts instead of an assertion, so a
    // failed comparison shows which of the two was absent.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char text[512] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the text even when
    // the stored string has no terminator. A value too long for 511 bytes reads as "<no value>".
    DWORD size = sizeof text - 1;
    const LSTATUS status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(text) : "<no value>";
  }
  static DWORD DwordValue(const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xDEAD;
    // The query's status is not looked at: a missing value leaves 0xDEAD in place, the same answer
    // as for a missing key.
    DWORD value = 0xDEAD;
    DWORD size = sizeof value;
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
  }

  testsupport::ClientProgram program{"WyxMon"};
};

// The spelling differs from kServiceName in one capital; registry key names are compared without
// regard to case, so both reach the same key.
constexpr char kService[] = "SYSTEM\\CurrentControlSet\\Services\\WyxMon";
constexpr char kSource[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Wyxmon";

TEST(ServiceImagePathTest, APathWithABlankIsQuoted) {
  // The quotes enclose the path alone; " /s" stays outside them, or it would count as part of the
  // file's name.
  EXPECT_EQ(debugmon::ServiceImagePath("C:\\Program Files\\WyxMon.exe"), "\"C:\\Program Files\\WyxMon.exe\" /s");
  EXPECT_EQ(debugmon::ServiceImagePath("C:\\WINNT\\system32\\WyxMon.exe"), "C:\\WINNT\\system32\\WyxMon.exe /s");
}

TEST_F(ServiceInstallTest, InstallsAnOwnProcessServiceWithItsPortAndEventSource) {
  using debugmon::kServiceName;
  EXPECT_FALSE(debugmon::IsInstalled(kServiceName));
  ASSERT_TRUE(debugmon::CreateServiceEntry(kServiceName, "C:\\Program Files\\WyxMon.exe"));
  ASSERT_TRUE(debugmon::WritePort(kServiceName, 2323));
  EXPECT_TRUE(debugmon::IsInstalled(kServiceName));
  EXPECT_EQ(StringValue(kService, "ImagePath"), "\"C:\\Program Files\\WyxMon.exe\" /s");
  EXPECT_EQ(StringValue(kService, "DisplayName"), "Wyxmon");
  EXPECT_EQ(StringValue(kService, "ObjectName"), "LocalSystem");
  EXPECT_EQ(DwordValue(kService, "Type"), static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(DwordValue(kService, "Start"), static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(DwordValue(kService, "Port"), 2323u);
  // The event source takes the plain path, without the quotes and the switch that ImagePath needs,
  // because it names a file and not a command line.
  EXPECT_EQ(StringValue(kSource, "EventMessageFile"), "C:\\Program Files\\WyxMon.exe");
  EXPECT_EQ(DwordValue(kSource, "TypesSupported"), 7u);
  DWORD port = 0;
  EXPECT_TRUE(debugmon::ReadPort(kServiceName, port));
  EXPECT_EQ(port, 2323u);
  EXPECT_EQ(debugmon::ReadListenAddress(kServiceName), "");
  // The first entry is still there, so creating the same name again has to fail.
  EXPECT_FALSE(debugmon::CreateServiceEntry(kServiceName, "C:\\Program Files\\WyxMon.exe"))
      << "a second install succeeded";
}

TEST_F(ServiceInstallTest, RemoveTakesTheServiceAwayAndFailsWhenThereIsNone) {
  using debugmon::kServiceName;
  EXPECT_FALSE(debugmon::RemoveService(kServiceName));
  ASSERT_TRUE(debugmon::CreateServiceEntry(kServiceName, "C:\\WyxMon.exe"));
  EXPECT_TRUE(debugmon::RemoveService(kServiceName));
  EXPECT_FALSE(debugmon::IsInstalled(kServiceName));
  DWORD port = 0;
  EXPECT_FALSE(debugmon::ReadPort(kServiceName, port));
}

}  // namespace
