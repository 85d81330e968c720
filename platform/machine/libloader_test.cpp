// LoadLibrary and friends: per-process instances, reference counts, attach
// and detach, lookups by name and ordinal, and the loader's errors.
#include "machine/process_modules.h"

#include <gtest/gtest.h>

#include "machine/last_error.h"
#include "machine/module_loader.h"
#include "machine_test_fixture.h"

namespace {

using Bump = ULONG (*)();

// The loader state outlives a test, so a test that loads DLLs ends its processes itself:
// DetachProcessModules first, which still needs the process as its key, then EndProcess.
class LibLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    machinetest::UseTestModules();
    // The tests compare the whole captured output, so lines from an earlier test must be gone
    // first.
    ntctl::ClearDebuggerCapture();
  }

  // Looks the export up again on every call, so it also checks that the handle is still valid in
  // the current process. A failed lookup counts as a test failure and gives 0, a value no caller
  // expects.
  static ULONG CallBump(HMODULE module) {
    auto bump = reinterpret_cast<Bump>(reinterpret_cast<void*>(GetProcAddress(module, "StateDllBump")));
    EXPECT_NE(bump, nullptr);
    return bump != nullptr ? bump() : 0;
  }
};

// Both processes load before either detaches, so the two instances exist side by side with their
// own counters.
TEST_F(LibLoader, EachProcessHasItsOwnInstanceOfADll) {
  PEPROCESS first = ntctl::CreateProcess("first");
  PEPROCESS second = ntctl::CreateProcess("second");
  {
    ntctl::ProcessScope scope(first);
    HMODULE module = LoadLibraryA("MACHSTATEDLL.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(CallBump(module), 1u);
    EXPECT_EQ(CallBump(module), 2u);
  }
  {
    ntctl::ProcessScope scope(second);
    // Differs from the first spelling in case and in having no extension, yet must find the same
    // DLL.
    HMODULE module = LoadLibraryA("MachStateDll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(CallBump(module), 1u) << "a second process must not see the first one's state";
  }
  // Neither load was matched by a FreeLibrary, so this call runs the detach and drops the
  // references. It takes the process as an argument and needs no ProcessScope.
  machine::DetachProcessModules(second);
  machine::DetachProcessModules(first);
  // Each line ends in that instance's counter. The second process detaches first, after one bump,
  // so 1 comes before 2.
  EXPECT_EQ(ntctl::DebuggerOutput(),
            "MachStateDll attach at 0\nMachStateDll attach at 0\nMachStateDll detach at 1\nMachStateDll detach at 2\n");
  ntctl::EndProcess(second);
  ntctl::EndProcess(first);
}

// Follows the load count of one DLL: 1 after the first load, 2 after the second, 1 after the first
// free and 0 after the last, which is when it detaches.
TEST_F(LibLoader, SecondLoadCountsUpAndTheLastFreeDetaches) {
  PEPROCESS process = ntctl::CreateProcess("counting");
  {
    ntctl::ProcessScope scope(process);
    HMODULE module = LoadLibraryA("MachStateDll.dll");
    // A repeated load finds the DLL already attached and only raises its count, so the handle is
    // the same and the output shows no second attach.
    EXPECT_EQ(LoadLibraryA("machstatedll"), module);
    EXPECT_EQ(CallBump(module), 1u);
    EXPECT_EQ(FreeLibrary(module), 1);
    EXPECT_EQ(CallBump(module), 2u) << "still loaded after the first free";
    EXPECT_EQ(GetModuleHandleA("MachStateDll.DLL"), module);
    EXPECT_EQ(FreeLibrary(module), 1);
    EXPECT_EQ(GetModuleHandleA("MachStateDll"), nullptr);
    EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The handle is stale by now. FreeLibrary asks IsLoadedImage before it touches any count, so a
    // free too many returns 0 and detaches nothing.
    EXPECT_EQ(FreeLibrary(module), 0);
    EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The new handle is not compared with the old one; the counter starting at 1 again is what
    // shows a fresh image.
    HMODULE again = LoadLibraryA("MachStateDll");
    EXPECT_EQ(CallBump(again), 1u) << "a DLL loaded again starts afresh";
  }
  // The last load is still counted here, so this gives the final detach line, with the counter at
  // 1.
  machine::DetachProcessModules(process);
  EXPECT_EQ(ntctl::DebuggerOutput(),
            "MachStateDll attach at 0\nMachStateDll detach at 2\nMachStateDll attach at 0\nMachStateDll detach at 1\n");
  ntctl::EndProcess(process);
}

TEST_F(LibLoader, FindsExportsByNameAndOrdinalAndReportsWhatIsMissing) {
  PEPROCESS process = ntctl::CreateProcess("lookup");
  {
    ntctl::ProcessScope scope(process);
    HMODULE module = LoadLibraryA("MachStateDll");
    ASSERT_NE(module, nullptr);
    FARPROC byName = GetProcAddress(module, "StateDllBump");
    EXPECT_NE(byName, nullptr);
    // GetProcAddress takes a value up to 0xFFFF as an ordinal and does not read it as a pointer.
    // Ordinal 1 and the name must lead to one address.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), byName);
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(7)), byName) << "an export by ordinal only";
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(99)), nullptr);
    EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The driver's image is acquired before its kind is known, then released again, and the caller
    // gets the same error as for a missing file.
    EXPECT_EQ(LoadLibraryA("MachAlpha.sys"), nullptr) << "a kernel driver is not a DLL";
    EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    char name[512];
    // The returned length leaves out the terminating zero, so it can bound the string directly.
    const DWORD length = GetModuleFileNameA(module, name, sizeof name);
    EXPECT_EQ(std::string(name, length), "C:\\Windows\\System32\\MachStateDll.dll");
    char shortName[5];
    // A short buffer gets a cut but terminated name: of 5 bytes, 4 hold characters and the last
    // holds the zero, which leaves the drive, the backslash and the W.
    EXPECT_EQ(GetModuleFileNameA(module, shortName, sizeof shortName), 4u);
    EXPECT_EQ(std::string(shortName), std::string(name).substr(0, 4));
  }
  machine::DetachProcessModules(process);
  ntctl::EndProcess(process);
}

// A handle is the image's address, the same number in every process, so validity has to be checked
// against the current process.
TEST_F(LibLoader, AHandleOfAnotherProcessIsNotValidHere) {
  PEPROCESS owner = ntctl::CreateProcess("owner");
  PEPROCESS other = ntctl::CreateProcess("other");
  HMODULE module;
  {
    ntctl::ProcessScope scope(owner);
    module = LoadLibraryA("MachStateDll");
  }
  {
    ntctl::ProcessScope scope(other);
    EXPECT_EQ(GetProcAddress(module, "StateDllBump"), nullptr);
    EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // Only the owner loaded anything, so only the owner has modules to detach.
  machine::DetachProcessModules(owner);
  ntctl::EndProcess(other);
  ntctl::EndProcess(owner);
}

TEST_F(LibLoader, ModuleHandleOfNoNameIsTheProcesssProgram) {
  PEPROCESS process = ntctl::CreateProcess("program");
  std::string error;
  // The test holds this reference itself. SetProcessProgram records the handle and takes no
  // reference of its own.
  machine::ModuleImage* program = machine::AcquireModuleImage(process, "MachEcho.exe", error);
  ASSERT_NE(program, nullptr) << error;
  machine::SetProcessProgram(process, reinterpret_cast<HMODULE>(program));
  {
    ntctl::ProcessScope scope(process);
    EXPECT_EQ(GetModuleHandleA(nullptr), reinterpret_cast<HMODULE>(program));
    char name[512];
    // A null module stands for the program, which GetModuleHandleA supplies from the same record.
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    EXPECT_EQ(std::string(name, length), "C:\\Windows\\System32\\MachEcho.exe");
  }
  machine::DetachProcessModules(process);
  // DetachProcessModules releases the attached DLLs and not the program, so the reference from
  // above is dropped here.
  machine::ReleaseModuleImage(program);
  ntctl::EndProcess(process);
}

TEST(RunProgram, RunsMainWithItsArgumentsAndReturnsTheExitCode) {
  machinetest::UseTestModules();
  std::string error;
  EXPECT_EQ(machine::RunProgram("MachEcho", {"7", "x"}, error), 37) << error;
  // StartProgram yields no run here, which RunProgram turns into -1; the reason is in the error
  // text.
  EXPECT_EQ(machine::RunProgram("NoSuchProgram", {}, error), -1);
  EXPECT_NE(error.find("NoSuchProgram"), std::string::npos) << error;
  // The module exists but is a DLL, so the result is -1 again with a different reason.
  EXPECT_EQ(machine::RunProgram("MachStateDll", {}, error), -1);
  EXPECT_NE(error.find("not a program"), std::string::npos) << error;
}

// A program that includes only <windows.h> loads, calls and frees a DLL and
// reads the loader's error through the Win32 GetLastError.
TEST(RunProgram, Win32ProgramUsesTheLoaderThroughWindowsHeader) {
  machinetest::UseTestModules();
  // The program's exit code is the index of the step that failed, with 0 for success, so the order
  // here must match the program's codes.
  const char* steps[] = {"passed",
                         "LoadLibraryA(\"MachStateDll.dll\") failed",
                         "GetProcAddress by name failed",
                         "the export by name did not answer 1",
                         "GetProcAddress by ordinal 7 failed",
                         "the export by ordinal did not answer 2",
                         "FreeLibrary failed",
                         "LoadLibraryA of a missing DLL succeeded",
                         "GetLastError after the missing DLL was not 126"};
  std::string error;
  const int exitCode = machine::RunProgram("MachLoaderProgram", {}, error);
  // Both bounds are asserted before the code is used as an index; -1 means that the program did
  // not start.
  ASSERT_GE(exitCode, 0) << error;
  ASSERT_LT(exitCode, static_cast<int>(std::size(steps)));
  EXPECT_EQ(exitCode, 0) << steps[exitCode];
}

TEST(RunProgram, ThreadsTellTheDllsOfTheirProcessWhenTheyStartAndEnd) {
  machinetest::UseTestModules();
  ntctl::ClearDebuggerCapture();
  const char* steps[] = {"passed",
                         "LoadLibraryA(\"MachStateDll.dll\") failed",
                         "the returning thread did not end with 5",
                         "the thread calling ExitThread did not end with 6",
                         "FreeLibrary failed",
                         "the thread after FreeLibrary did not end with 5"};
  std::string error;
  const int exitCode = machine::RunProgram("MachThreadProgram", {}, error);
  ASSERT_GE(exitCode, 0) << error;
  ASSERT_LT(exitCode, static_cast<int>(std::size(steps)));
  EXPECT_EQ(exitCode, 0) << steps[exitCode];
  // Two threads run while the DLL is loaded and give one attach and detach pair each. The third
  // runs after FreeLibrary and gives no line. Nothing bumps the counter, so it stays 0.
  EXPECT_EQ(ntctl::DebuggerOutput(),
            "MachStateDll attach at 0\n"
            "MachStateDll thread attach at 0\nMachStateDll thread detach at 0\n"
            "MachStateDll thread attach at 0\nMachStateDll thread detach at 0\n"
            "MachStateDll detach at 0\n");
}

// The Win32 layer comes and goes with the program that links it; the
// loader's errors after that must not call into the unloaded layer.
TEST(RunProgram, LoaderErrorsAfterAWin32ProgramHasEndedStayInTheMachine) {
  machinetest::UseTestModules();
  std::string error;
  ASSERT_EQ(machine::RunProgram("MachLoaderProgram", {}, error), 0) << error;
  PEPROCESS process = ntctl::CreateProcess("after");
  {
    ntctl::ProcessScope scope(process);
    // A failing load reports through SetMachineLastError, which calls whatever setter is installed
    // at that moment.
    EXPECT_EQ(LoadLibraryA("NoSuchDll.dll"), nullptr);
    EXPECT_EQ(machine::MachineLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  // The failed load attached nothing, so there is nothing to detach before the process ends.
  ntctl::EndProcess(process);
}

}  // namespace
