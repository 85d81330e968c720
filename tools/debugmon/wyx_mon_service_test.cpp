// WyxMon as the service "Wyxmon": installed by its own command line,
// started and controlled through the service control manager, its events in
// the machine's event log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "machine/event_log.h"
#include "machine/machine.h"
#include "machine/own_process_services.h"
#include "ntctl/clock.h"
#include "ntctl/machine_registry.h"
#include "client/monitor_test_support.h"
#include "options.h"
#include "service/event_messages.h"
#include "testsupport/client_program.h"
#include "testsupport/loopback_client.h"
#include "testsupport/machine/booted_machine.h"
#include "windows.h"

namespace {

using ntctl::kClockMillisecond;
using ntctl::kClockSecond;

// The ids and texts the service logged, in order.
std::vector<std::pair<DWORD, std::string>> ServiceEvents() {
  std::vector<std::pair<DWORD, std::string>> events;
  for (const machine::EventLogRecord& record : machine::EventLogEntries()) {
    // The log belongs to the whole machine, so records from other sources are dropped. Without
    // that, the exact counts and positions checked below would depend on what else logs.
    if (record.Source == "Wyxmon") events.emplace_back(record.EventId, record.Text);
  }
  return events;
}

std::vector<DWORD> ServiceEventIds() {
  std::vector<DWORD> ids;
  for (const auto& [id, text] : ServiceEvents()) ids.push_back(id);
  return ids;
}

int RunWyxMon(const std::vector<std::string>& arguments) {
  std::string error;
  const int exitCode = machine::RunProgram("WyxMon", arguments, error);
  // A non-fatal check, because GoogleTest's ASSERT macros cannot be used in a function that
  // returns a value. The caller still gets the exit code and judges it.
  EXPECT_EQ(error, "");
  return exitCode;
}

SERVICE_STATUS StatusOf(SC_HANDLE service) {
  // Zeroed so that a failed query yields state 0, which equals none of the SERVICE_ states:
  // SERVICE_STOPPED is 1 and SERVICE_RUNNING is 4.
  SERVICE_STATUS status{};
  EXPECT_EQ(QueryServiceStatus(service, &status), 1);
  return status;
}

class WyxMonServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine.NotStarted(), std::vector<std::string>{});
    // Cleared after the boot, so that the first service event a test sees is the one from its own
    // installation.
    machine::ClearEventLog();
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    // Also runs when a test ended early, or when it closed the handle itself and set it to null,
    // hence the check.
    if (service != nullptr) CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }

  // Installs with the port and starts the service.
  void Start() {
    // The installation stores the port and the service reads it back when it starts, which the
    // EVMSG_PORT event confirms. The command must therefore have finished before the start.
    ASSERT_EQ(RunWyxMon({"/p", std::to_string(port), "/i"}), 0);
    service = OpenServiceA(manager, "Wyxmon", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(StartServiceA(service, 0, nullptr), 1) << "error " << GetLastError();
    // Lets the started service work until it has nothing left to do. Without this the state and
    // events could be looked at halfway through the start.
    ntctl::RunUntilIdle();
  }
  // A control whose handler waits on the machine's clock: sent from a thread
  // of its own while the test moves the clock on in steps until the handler
  // has returned (at most 20 s of real time: the sender may be slow to start).
  BOOL ControlWhileTimePasses(DWORD control) {
    BOOL result = 0;
    std::atomic<bool> answered{false};
    // The sender writes the result before it sets the flag, and the join orders both before the
    // return, so the result itself need not be atomic.
    std::thread sender([&] {
      SERVICE_STATUS status{};
      result = ControlService(service, control, &status);
      answered = true;
    });
    // Each pass moves the machine's clock by 100 ms, while the bound is measured on the real one.
    // When the bound is reached the loop ends, but the join still waits for the control call to
    // return.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answered && std::chrono::steady_clock::now() < bound) machine.Run(100 * kClockMillisecond);
    sender.join();
    return result;
  }

  // Members are destroyed in reverse order, so the machine, declared first, outlasts the client
  // program. GoogleTest builds a new fixture for each test, so each also picks its own port.
  testsupport::BootedMachine machine{{.capture = false}};
  testsupport::ClientProgram program{"servicetest"};
  std::uint16_t port = testsupport::FreeLoopbackPort();
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
};

TEST_F(WyxMonServiceTest, StartsServesTelnetTakesUserControlsStopsAndIsRemoved) {
  Start();
  EXPECT_EQ(StatusOf(service).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  const auto started = ServiceEvents();
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(started.size(), 4u);
  EXPECT_EQ(started[0], std::make_pair(DWORD{debugmon::EVMSG_INSTALLED}, std::string("The Wyxmon service was installed.\r\n")));
  EXPECT_EQ(started[1], std::make_pair(DWORD{debugmon::EVMSG_STARTING}, std::string("The service is starting.\r\n")));
  EXPECT_EQ(started[2], std::make_pair(DWORD{debugmon::EVMSG_PORT},
                                       "The Wyxmon read port " + std::to_string(port) + " from registry.\r\n"));
  EXPECT_EQ(started[3], std::make_pair(DWORD{debugmon::EVMSG_STARTED}, std::string("The service was started.\r\n")));

  testsupport::LoopbackClient client(port);
  ASSERT_TRUE(client.Connected());
  // The daemon works on the machine's clock, so time has to pass before the banner can be read.
  // 0x4000 is 16384 bytes, or 16 kByte.
  machine.Run(500 * kClockMillisecond);
  EXPECT_EQ(client.ReadUntil("kByte\r\n"), debugmon::Banner(0x4000));

  SERVICE_STATUS status{};
  // Windows leaves the controls 128 to 255 to the service itself. Here 128 adds no event, while
  // 129 is logged as a bad request. Both calls still succeed and the service keeps running.
  EXPECT_EQ(ControlService(service, 128, &status), 1);
  EXPECT_EQ(ServiceEventIds().size(), 4u) << "control 128 was not taken silently";
  EXPECT_EQ(ControlService(service, 129, &status), 1);
  EXPECT_EQ(ServiceEventIds().back(), DWORD{debugmon::EVMSG_BADREQUEST});
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  machine::ClearEventLog();
  // The stop handler waits on the machine's clock. Sent from this thread, the call would block the
  // only code that moves that clock on.
  EXPECT_EQ(ControlWhileTimePasses(SERVICE_CONTROL_STOP), 1);
  // The control call can return before the service has finished stopping, so the machine gets 3
  // more seconds before the events and the final state are read.
  machine.Run(3 * kClockSecond);
  EXPECT_EQ(ServiceEventIds(), (std::vector<DWORD>{debugmon::EVMSG_STOPPING, debugmon::EVMSG_STOPPED}));
  status = StatusOf(service);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_TRUE(client.ClosedByPeer()) << "the daemon outlived the service";

  machine::ClearEventLog();
  EXPECT_EQ(RunWyxMon({"/u"}), 0);
  EXPECT_EQ(ServiceEvents(), (std::vector<std::pair<DWORD, std::string>>{
                                 {debugmon::EVMSG_REMOVED, "The Wyxmon service was removed.\r\n"}}));
}

TEST_F(WyxMonServiceTest, AListenAddressInTheServiceKeyIsTheOnlyAddressServed) {
  // Start() is not used here because the address has to be written after the installation has
  // created the key and before the service starts.
  ASSERT_EQ(RunWyxMon({"/p", std::to_string(port), "/i"}), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Wyxmon", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  // An array rather than a pointer, so that sizeof counts the terminating zero that REG_SZ data
  // includes: 9 characters and the zero make 10 bytes.
  const char address[] = "127.0.0.2";
  ASSERT_EQ(RegSetValueExA(key, "ListenAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(address), sizeof address),
            ERROR_SUCCESS);
  RegCloseKey(key);
  service = OpenServiceA(manager, "Wyxmon", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(StartServiceA(service, 0, nullptr), 1) << "error " << GetLastError();
  ntctl::RunUntilIdle();
  ASSERT_EQ(StatusOf(service).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  // Checked only after the service is known to be running; earlier, a refused connection would
  // prove nothing. The client without an address tries 127.0.0.1.
  EXPECT_FALSE(testsupport::LoopbackClient(port).Connected()) << "the service listens on 127.0.0.1 as well";
  testsupport::LoopbackClient client(port, address);
  ASSERT_TRUE(client.Connected());
  machine.Run(500 * kClockMillisecond);
  EXPECT_EQ(client.ReadUntil("kByte\r\n"), debugmon::Banner(0x4000));
  EXPECT_EQ(ControlWhileTimePasses(SERVICE_CONTROL_STOP), 1);
  machine.Run(3 * kClockSecond);
  EXPECT_EQ(StatusOf(service).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(WyxMonServiceTest, TheMachinesShutdownEndsARunningService) {
  Start();
  EXPECT_EQ(StatusOf(service).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  CloseServiceHandle(service);
  // Keeps TearDown from closing the handle a second time. The service itself is still running when
  // the machine shuts down, which is the case under test.
  service = nullptr;
  EXPECT_EQ(machine.Shutdown(), std::vector<std::string>{});
}

// Does without the fixture and its booted machine. The registry is loaded with just an empty
// Services key, and a device that refuses the version takes the driver's place.
TEST(WyxMonServiceRefusalTest, ARefusedVersionStopsTheServiceWithExitCodeOne) {
  setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  ntctl::ClearMachineRegistry();
  ASSERT_TRUE(ntctl::LoadMachineRegistry("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services]"
                                         "\r\n\r\n")
                  .ok);
  machine::ClearEventLog();
  {
    // The nested scopes fix the order of the teardown: the client program ends first, then the
    // device, and the machine is shut down after both.
    debugmontest::RefusingWyxDevice device;
    {
      testsupport::ClientProgram program("servicetest");
      ASSERT_EQ(RunWyxMon({"/i"}), 0);
      SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      SC_HANDLE service = OpenServiceA(manager, "Wyxmon", SERVICE_ALL_ACCESS);
      ASSERT_NE(service, nullptr);
      ASSERT_EQ(StartServiceA(service, 0, nullptr), 1) << "error " << GetLastError();
      // The program ends once its service has stopped.
      for (int pass = 0; pass < 500 && StatusOf(service).dwCurrentState != SERVICE_STOPPED; ++pass) {
        Sleep(10);
      }
      const SERVICE_STATUS status = StatusOf(service);
      EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
      EXPECT_EQ(status.dwWin32ExitCode, 1u);
      // The list ends with the failed initialisation and has no EVMSG_STARTED. The port event
      // appears although /i was given without /p.
      EXPECT_EQ(ServiceEventIds(), (std::vector<DWORD>{debugmon::EVMSG_INSTALLED, debugmon::EVMSG_STARTING,
                                                       debugmon::EVMSG_PORT, debugmon::EVMSG_REGISTER,
                                                       debugmon::EVMSG_FAILEDINIT}));
      CloseServiceHandle(service);
      CloseServiceHandle(manager);
      // The service's program is gone before the device it used.
      machine::StopOwnProcessServices();
    }
  }
  EXPECT_EQ(machine::ShutdownMachine(), std::vector<std::string>{});
}

}  // namespace
