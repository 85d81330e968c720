// Own-process services through the service control manager: the test
// program Win32EnvProgram run as a service, on the virtual clock so that
// the machine settles between steps.
#include "machine/own_process_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/last_error.h"
#include "machine/program_output.h"
#include "machine/service_table.h"
#include "machine/text_conversion.h"
#include "machine_test_fixture.h"
#include "testsupport/row_name.h"
#include "testsupport/virtual_clock.h"

namespace {

// The whole command line goes into the service's ImagePath; its trailing 5 is the exit code that
// the first test reads back from dwWin32ExitCode.
constexpr char kImage[] = "C:\\Windows\\System32\\Win32EnvProgram.exe service 5";

// Gives each test a manager handle and an empty service list. Handles made through Create and Open
// are collected in opened, so a test closes one itself only if it also takes it out of that list.
class OwnProcessServices : public testsupport::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    machinetest::LoadConfiguration("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services]\r\n\r\n");
    // The captured text outlives a test, and the tests compare it whole or count its lines, so
    // text left by an earlier test would make them fail.
    machine::ClearDebugOutput();
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    // A null entry from a failed Create does no harm here: handle values start at 4, so closing
    // null just returns 0.
    for (SC_HANDLE service : opened) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // Runs after the handles are closed and before the base class takes the clock down. In the
    // shutdown test this is the second shutdown of the same machine.
    EXPECT_EQ(machine::ShutdownMachine(), std::vector<std::string>{});
    VirtualClockTest::TearDown();
  }

  // The handle gets full access, so refusals seen through it come from the service's state or the
  // control code and not from missing rights. The name also serves as display name.
  SC_HANDLE Create(const char* name, const char* imagePath) {
    SC_HANDLE service = CreateServiceA(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, imagePath, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    EXPECT_NE(service, nullptr) << "error " << machine::MachineLastError();
    opened.push_back(service);
    return service;
  }
  // Makes a second handle to an existing service. Access is kept per handle, so this one can be
  // refused what the handle from Create may do.
  SC_HANDLE Open(const char* name, DWORD access) {
    SC_HANDLE service = OpenServiceA(manager, name, access);
    EXPECT_NE(service, nullptr);
    opened.push_back(service);
    return service;
  }
  // The status once the machine has settled.
  static SERVICE_STATUS Settled(SC_HANDLE service) {
    // Start and control requests are carried on by the program's own threads, so the state is read
    // after they have run as far as they can. The handle needs SERVICE_QUERY_STATUS, or the query
    // fails and a zeroed status comes back.
    ntctl::RunUntilIdle();
    SERVICE_STATUS status{};
    EXPECT_EQ(QueryServiceStatus(service, &status), 1);
    return status;
  }
  // The service program's debugger text, line after line.
  static std::string ServiceText() {
    // Nothing is put between the pieces; the line breaks in the expected strings come from the
    // program's own text.
    std::string text;
    for (const machine::DebugOutputLine& line : machine::DebugOutputLines()) text += line.Text;
    return text;
  }

  SC_HANDLE manager = nullptr;
  std::vector<SC_HANDLE> opened;
};

// Takes one service through stopped, running, paused, running and stopped again, then checks the
// program's own account of the arguments and controls it received.
TEST_F(OwnProcessServices, RunsThroughItsStatesAndStopsWithTheExitCodeItReports) {
  SC_HANDLE service = Create("EnvService", kImage);
  EXPECT_EQ(Settled(service).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  LPCSTR arguments[] = {"first", "with blank"};
  // The program sees three arguments, since the service's name comes before the two given here;
  // the blank in the second must not split it.
  ASSERT_EQ(StartServiceA(service, 2, arguments), 1) << "error " << machine::MachineLastError();
  EXPECT_EQ(Settled(service).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(StartServiceA(service, 0, nullptr), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  struct Step {
    DWORD control;
    DWORD state;
  };
  // Interrogate is sent while paused to show that it reports the state without changing it. 200 is
  // a user control, from the range 128 to 255, and leaves the service running.
  for (const Step step : {Step{SERVICE_CONTROL_PAUSE, SERVICE_PAUSED}, Step{SERVICE_CONTROL_INTERROGATE, SERVICE_PAUSED},
                          Step{SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING}, Step{200, SERVICE_RUNNING}}) {
    SERVICE_STATUS status{};
    EXPECT_EQ(ControlService(service, step.control, &status), 1) << "control " << step.control;
    EXPECT_EQ(status.dwCurrentState, step.state) << "after control " << step.control;
  }
  SERVICE_STATUS status{};
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), 1);
  // The service's main may have reported its stop by the time the handler returned.
  EXPECT_NE(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  status = Settled(service);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, 5u);
  // The controls appear in the order sent: pause 2, interrogate 4, continue 3, user 200, stop 1.
  // The refused second start leaves no argument lines. Error 6 in the last line is
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(ServiceText(),
            "argument EnvService\nargument first\nargument with blank\n"
            "control 2\ncontrol 4\ncontrol 3\ncontrol 200\ncontrol 1\nlate report: error 6\n");
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
}

// Reads the key back from the registry itself, so it checks what CreateServiceA stored without
// starting the service.
TEST_F(OwnProcessServices, CreateWritesTheSystemAccountAndTheImagePath) {
  Create("EnvService", kImage);
  const std::u16string key = std::u16string(machine::kServicesPath) + u"\\EnvService";
  registry::KeyHandle handle;
  ASSERT_EQ(ntctl::MachineRegistry().OpenKey(key, handle), registry::Result::Ok);
  for (const machine::ServiceEntry& entry : machine::ReadServiceEntries()) {
    if (entry.Name != u"EnvService") continue;
    EXPECT_EQ(entry.Type, static_cast<ULONG>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(machine::Narrow(entry.ImagePath), kImage);
  }
  registry::Value account;
  ASSERT_EQ(ntctl::MachineRegistry().QueryValue(handle, u"ObjectName", account), registry::Result::Ok);
  EXPECT_EQ(account.data, registry::StringData(u"LocalSystem"));
}

// One refused control: the rights of the second handle, the code sent through it, and the last
// error expected.
struct RefusalCase {
  const char* name;
  DWORD access;
  DWORD control;
  bool start;  // the service runs when the control is sent
  DWORD error;
};

class OwnProcessServiceRefusals : public OwnProcessServices, public ::testing::WithParamInterface<RefusalCase> {};

// The service is created and started through a full-access handle, then controlled through the
// limited one, so the start cannot be what fails for lack of rights.
TEST_P(OwnProcessServiceRefusals, RefusesTheControlWithItsError) {
  SC_HANDLE service = Create("EnvService", kImage);
  if (GetParam().start) {
    ASSERT_EQ(StartServiceA(service, 0, nullptr), 1);
    Settled(service);
  }
  SC_HANDLE limited = Open("EnvService", GetParam().access);
  SERVICE_STATUS status{};
  EXPECT_EQ(ControlService(limited, GetParam().control, &status), 0);
  EXPECT_EQ(machine::MachineLastError(), GetParam().error);
  // Started without arguments, the program writes one line, its service name. A count of 1
  // therefore shows that the refused control did not reach the handler; a service not started has
  // written nothing.
  EXPECT_EQ(machine::DebugOutputLines().size(), GetParam().start ? 1u : 0u) << ServiceText();
}

// Rows about missing access use a handle that holds some other right. The code rows use full
// access, so the code alone decides: 100 lies below 128 and 256 just past 255.
INSTANTIATE_TEST_SUITE_P(
    Controls, OwnProcessServiceRefusals,
    ::testing::Values(
        RefusalCase{"stop without stop access", SERVICE_QUERY_STATUS, SERVICE_CONTROL_STOP, true, ERROR_ACCESS_DENIED},
        RefusalCase{"pause without pause access", SERVICE_STOP, SERVICE_CONTROL_PAUSE, true, ERROR_ACCESS_DENIED},
        RefusalCase{"interrogate without its access", SERVICE_STOP, SERVICE_CONTROL_INTERROGATE, true,
                    ERROR_ACCESS_DENIED},
        RefusalCase{"user control without its access", SERVICE_STOP, 128, true, ERROR_ACCESS_DENIED},
        RefusalCase{"shutdown is the machine's", SERVICE_ALL_ACCESS, SERVICE_CONTROL_SHUTDOWN, true,
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"a code below the user codes", SERVICE_ALL_ACCESS, 100, true, ERROR_INVALID_PARAMETER},
        RefusalCase{"a code above them", SERVICE_ALL_ACCESS, 256, true, ERROR_INVALID_PARAMETER},
        RefusalCase{"a service not started", SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP, false,
                    ERROR_SERVICE_NOT_ACTIVE}),
    testsupport::RowName{});

// The program runs but does not connect as a service, so the start itself fails with the timeout
// error and the service is stopped afterwards.
TEST_F(OwnProcessServices, AProgramThatIsNoServiceFailsToStartAndEnds) {
  SC_HANDLE service = Create("NoService", "C:\\Windows\\System32\\Win32EnvProgram.exe exit 3");
  EXPECT_EQ(StartServiceA(service, 0, nullptr), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
  EXPECT_EQ(Settled(service).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(OwnProcessServices, AMissingProgramFileDoesNotStart) {
  SC_HANDLE service = Create("Gone", "C:\\Windows\\NoSuch.exe service 0");
  EXPECT_EQ(StartServiceA(service, 0, nullptr), 0);
  EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(OwnProcessServices, AServiceWhoseProcessEndsWithoutReportingIsStoppedAsAborted) {
  SC_HANDLE service = Create("EnvService", kImage);
  ASSERT_EQ(StartServiceA(service, 0, nullptr), 1);
  Settled(service);
  SERVICE_STATUS status{};
  // The handler ends the process before it returns.
  ControlService(service, 201, &status);
  status = Settled(service);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  // A process that died must not leave the service looking as if it still ran, or this start would
  // be refused as already running.
  ASSERT_EQ(StartServiceA(service, 0, nullptr), 1) << "no second start after the first ended";
  EXPECT_EQ(Settled(service).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(OwnProcessServices, TheMachinesShutdownTellsARunningServiceAndEndsIt) {
  SC_HANDLE service = Create("EnvService", kImage);
  ASSERT_EQ(StartServiceA(service, 0, nullptr), 1);
  Settled(service);
  // Closing the handle does not stop the service, so shutdown finds it running with no handle open
  // to it.
  CloseServiceHandle(service);
  // Without this, TearDown would close the same handle again. The manager is reopened below
  // because TearDown closes that one too.
  opened.clear();
  CloseServiceHandle(manager);
  manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  EXPECT_EQ(machine::ShutdownMachine(), std::vector<std::string>{});
  // Control 5 is SERVICE_CONTROL_SHUTDOWN, which ControlService refuses to callers.
  EXPECT_NE(ServiceText().find("control 5\n"), std::string::npos) << ServiceText();
}

}  // namespace
