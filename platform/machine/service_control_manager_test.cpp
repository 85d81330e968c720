// The service control manager over the machine's service table.
#include "service_control_manager.h"

#include <gtest/gtest.h>

#include "machine/last_error.h"
#include "machine_test_fixture.h"
#include "testmodules/test_device.h"

namespace {

// Each test gets a freshly loaded configuration with a single service, MachAlpha, and a manager
// handle with full access. The manager handle is closed before the machine shuts down, and a
// shutdown that returns anything but an empty result fails the test, so a test has to leave the
// machine in a state that shuts down without complaint.
class ServiceControlManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start value 3 is demand start, so loading the configuration leaves MachAlpha stopped and the
    // tests start it themselves.
    machinetest::LoadConfiguration(machinetest::ServiceText("MachAlpha", "MachAlpha.sys", 3, ""));
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    CloseServiceHandle(manager_);
    EXPECT_TRUE(machine::ShutdownMachine().empty());
  }

  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
  // result. The status starts zeroed, and 0 is none of the service states, so a query that fails
  // without filling it cannot pass for a real state.
  static DWORD StateOf(SC_HANDLE service) {
    SERVICE_STATUS status{};
    EXPECT_EQ(QueryServiceStatus(service, &status), 1);
    return status.dwCurrentState;
  }

  SC_HANDLE manager_ = nullptr;
};

TEST_F(ServiceControlManager, StartsAndStopsADemandStartDriver) {
  // The lower-case name opens the service configured as MachAlpha: the lookup ignores case.
  SC_HANDLE service = OpenServiceA(manager_, "machalpha", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(StateOf(service), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(StartServiceA(service, 0, nullptr), 1);
  EXPECT_EQ(StateOf(service), static_cast<DWORD>(SERVICE_RUNNING));
  // A refused call returns 0 and leaves its reason in the last error, which is read at once,
  // before another call can replace it.
  EXPECT_EQ(StartServiceA(service, 0, nullptr), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  SERVICE_STATUS status{};
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), 1);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwServiceType, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
  // The service is already stopped here, so the same control that succeeded above is now refused.
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_EQ(CloseServiceHandle(service), 1);
  EXPECT_EQ(CloseServiceHandle(service), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A driver with an open file on its device cannot be unloaded at once. The stop request succeeds
// but leaves the service pending, and a state query made after the file is closed finds it
// stopped.
TEST_F(ServiceControlManager, StopWaitsForOpenFilesAsStopPending) {
  SC_HANDLE service = OpenServiceA(manager_, "MachAlpha", SERVICE_ALL_ACCESS);
  ASSERT_EQ(StartServiceA(service, 0, nullptr), 1);
  PEPROCESS process = ntctl::CreateProcess("holder");
  HANDLE handle = nullptr;
  {
    // A handle value belongs to the process that opened it, so the open here and the close further
    // down both run in the holder's scope.
    ntctl::ProcessScope scope(process);
    UNICODE_STRING name;
    std::u16string text = u"\\DosDevices\\MachAlpha";
    name.Buffer = text.data();
    // Lengths count bytes, not characters: the 21 characters of this path give 42. The structure
    // only points at the text, so the string has to live until the create call returns.
    name.Length = name.MaximumLength = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    ASSERT_EQ(NtCreateFile(&handle, GENERIC_READ, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN,
                           FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0),
              STATUS_SUCCESS);
  }
  SERVICE_STATUS status{};
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), 1);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_EQ(StateOf(service), static_cast<DWORD>(SERVICE_STOP_PENDING));
  {
    // Closing the holder's handle gives up the file that kept the driver loaded.
    ntctl::ProcessScope scope(process);
    NtClose(handle);
  }
  ntctl::EndProcess(process);
  EXPECT_EQ(StateOf(service), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_TRUE(machine::RunningDriverServices().empty());
  CloseServiceHandle(service);
}

TEST_F(ServiceControlManager, CreatesAndDeletesServices) {
  // The image path is a full path in upper case, unlike the bare file name in the fixture, so the
  // start below also shows that such a path leads to the module.
  SC_HANDLE created = CreateServiceA(manager_, "MachBeta", "Mach Beta", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     "\\SystemRoot\\system32\\drivers\\MACHBETA.SYS", nullptr, nullptr, "", nullptr,
                                     nullptr);
  ASSERT_NE(created, nullptr);
  // A name that differs only in case counts as taken. The call returns null and the existing
  // service stays as it was.
  EXPECT_EQ(CreateServiceA(manager_, "machbeta", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "x.sys", nullptr, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  EXPECT_EQ(StartServiceA(created, 0, nullptr), 1) << "started through its image path";
  // The answer 9 comes from the driver's own device, which shows that the driver is really running
  // and not merely listed.
  EXPECT_EQ(machinetest::AskDevice(u"MachBeta", machinetest::IOCTL_TEST_ANSWER), 9);

  // Deleting a running service only marks it. A second delete is refused for that reason, yet the
  // open handle can still stop the driver.
  EXPECT_EQ(DeleteService(created), 1);
  EXPECT_EQ(DeleteService(created), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_EQ(ControlService(created, SERVICE_CONTROL_STOP, nullptr), 1);
  EXPECT_NE(OpenServiceA(manager_, "MachBeta", SERVICE_QUERY_STATUS), nullptr) << "marked, but a handle is open";
  EXPECT_EQ(CloseServiceHandle(created), 1);
}

// The registry entry outlives the delete call until the last handle closes. The second handle was
// opened for queries only, and closing it still removes the entry: the mark belongs to the
// service, not to the handle that set it.
TEST_F(ServiceControlManager, MarkedServiceGoesWithItsLastHandle) {
  SC_HANDLE first = OpenServiceA(manager_, "MachAlpha", SERVICE_ALL_ACCESS);
  SC_HANDLE second = OpenServiceA(manager_, "MachAlpha", SERVICE_QUERY_STATUS);
  EXPECT_EQ(DeleteService(first), 1);
  EXPECT_EQ(CloseServiceHandle(first), 1);
  EXPECT_NE(machine::ReadServiceEntries().size(), 0u) << "a handle is still open";
  EXPECT_EQ(CloseServiceHandle(second), 1);
  EXPECT_TRUE(machine::ReadServiceEntries().empty());
  EXPECT_EQ(OpenServiceA(manager_, "MachAlpha", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// Rights are fixed when the handle is opened. One opened for queries can neither start nor delete
// the service, and a manager handle is refused as invalid rather than as lacking access.
TEST_F(ServiceControlManager, ChecksTheHandlesAccess) {
  SC_HANDLE service = OpenServiceA(manager_, "MachAlpha", SERVICE_QUERY_STATUS);
  EXPECT_EQ(StartServiceA(service, 0, nullptr), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(DeleteService(service), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(StartServiceA(reinterpret_cast<SC_HANDLE>(manager_), 0, nullptr), 0) << "a manager is not a service";
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseServiceHandle(service);
}

}  // namespace
