/*
 * Starts real child programs through CreateProcessA and WinExec and judges them by exit code,
 * console output and recorded calls. Most tests go through the fixture's Run, which starts a line,
 * waits for it and returns its code. The helper program Win32EnvProgram takes its task from its
 * arguments, so one line says what a child does. Programs outside the project are scripted by the
 * tests that use them. The last suite needs no process: it checks how a command line is split into
 * words.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include "machine/command_line.h"
#include "machine/console.h"
#include "machine/outside_programs.h"
#include "machine_files_fixture.h"
#include "testsupport/death_tests.h"
#include "testsupport/row_name.h"

namespace {

// A program of the test's own, with a capture console its children share.
class Processes : public win32test::MachineFiles {
 protected:
  // The base sets up the machine and the program before the console is attached. The
  // outside-program table is cleared so that entries and calls of an earlier test cannot count in
  // this one.
  void SetUp() override {
    MachineFiles::SetUp();
    machine::AttachConsole(program.Process(), console);
    machine::ClearOutsidePrograms();
  }

  // Starts the command line and waits for its end; its exit code, or -1
  // when it did not start.
  int Run(const char* commandLine, DWORD flags = 0, const char* directory = nullptr, STARTUPINFOA* startup = nullptr,
          BOOL inherit = FALSE) {
    // A copy, since CreateProcessA wants a writable line.
    std::string line = commandLine;
    STARTUPINFOA plain{};
    plain.cb = sizeof plain;
    PROCESS_INFORMATION information{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr, directory,
                        startup != nullptr ? startup : &plain, &information)) {
      // Nothing is called after the failure, so the test can still read GetLastError.
      return -1;
    }
    // The limit turns a child that hangs into a failed test.
    EXPECT_EQ(WaitForSingleObject(information.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(information.hProcess, &code));
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    return static_cast<int>(code);
  }

  std::shared_ptr<machine::CaptureConsole> console = std::make_shared<machine::CaptureConsole>();
};

// The program's image goes only after that thread has ended, or the thread
// would run on in unmapped code.
TEST_F(Processes, ReturningFromMainEndsTheProgramsOtherThreads) {
  // Repeated because a thread that outlives its image is a matter of timing and may not show in a
  // single run.
  for (int run = 0; run < 20; ++run) {
    ASSERT_EQ(Run("Win32EnvProgram leave 4"), 4) << "run " << run;
  }
}

TEST_F(Processes, ExitCodeIsStillActiveUntilTheProcessEnds) {
  std::string line = "Win32EnvProgram exit 7";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  // Started suspended, so the checks before ResumeThread cannot race with the child's exit.
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | NORMAL_PRIORITY_CLASS,
                             nullptr, nullptr, &startup, &information));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(information.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // A zero timeout only asks for the state: the process has not ended yet.
  EXPECT_EQ(WaitForSingleObject(information.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_NE(information.dwProcessId, 0u);
  // ResumeThread returns the earlier suspend count, one for a child created suspended.
  EXPECT_EQ(ResumeThread(information.hThread), 1u);
  EXPECT_EQ(WaitForSingleObject(information.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(information.hThread, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(information.hProcess, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  // The handle is closed by now, so the query has to fail.
  EXPECT_FALSE(GetExitCodeProcess(information.hProcess, &code));
}

TEST_F(Processes, ChildGetsTheRawLineItsWordsAndTheCallersConsole) {
  // The leading blanks, the odd case and the last blank must reach the child untouched in the raw
  // line. In the words, the escaped quote becomes a plain one, the backslash before a blank stays,
  // and the last blank adds no empty word.
  EXPECT_EQ(Run("  win32envprogram.EXE cmdline \"two words\" a\\\"b c:\\x\\ "), 0);
  EXPECT_EQ(console->Output(),
            "  win32envprogram.EXE cmdline \"two words\" a\\\"b c:\\x\\ \r\n"
            "win32envprogram.EXE\r\ncmdline\r\ntwo words\r\na\"b\r\nc:\\x\\\r\n");
}

TEST_F(Processes, CurrentDirectoryIsTheCallersOrTheOneGiven) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows\\Temp"));
  EXPECT_EQ(Run("Win32EnvProgram cwd"), 0);
  // The relative directory is resolved from the caller's: "..\system32" from C:\Windows\Temp is
  // C:\Windows\System32, reported in the machine's own spelling. The two outputs stand side by
  // side because the child writes no line end.
  EXPECT_EQ(Run("Win32EnvProgram cwd", 0, "..\\system32"), 0);
  EXPECT_EQ(console->Output(), "C:\\Windows\\TempC:\\Windows\\System32");
  EXPECT_EQ(Run("Win32EnvProgram cwd", 0, "C:\\Missing"), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(Processes, DetachedProcessHasNoConsole) {
  // The child answers through its exit code: 1 with the shared console, 2 when detached.
  EXPECT_EQ(Run("Win32EnvProgram console"), 1);
  EXPECT_EQ(Run("Win32EnvProgram console", DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP), 2);
}

TEST_F(Processes, StandardHandlesGivenAreInherited) {
  HANDLE file = CreateFileA("C:\\out.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The input and error handles stay null and are passed on as null.
  startup.hStdOutput = file;
  EXPECT_EQ(Run("Win32EnvProgram say x", 0, nullptr, &startup, TRUE), 0);
  CloseHandle(file);
  EXPECT_EQ(ReadText("C:\\out.txt"), "said\r\n");
  // An empty console shows that the output went to the file instead of to both.
  EXPECT_EQ(console->Output(), "");
}

TEST_F(Processes, ExitProcessEndsEveryThreadWithTheCode) {
  EXPECT_EQ(Run("Win32EnvProgram exitprocess 42"), 42);
}

TEST_F(Processes, AProgramStartsAnotherAndWaitsForIt) {
  // The 5 comes from the inner program: the outer one waits for it and exits with the same code.
  EXPECT_EQ(Run("Win32EnvProgram spawn \"Win32EnvProgram exit 5\""), 5);
}

TEST_F(Processes, APathMustNameAFileOfTheMachine) {
  EXPECT_EQ(Run("C:\\Windows\\System32\\Win32EnvProgram.exe exit 3"), 3);
  // Without an extension the path is tried with ".exe" added.
  EXPECT_EQ(Run("C:\\Windows\\System32\\Win32EnvProgram exit 4"), 4);
  // With its file deleted, the program must no longer start by path, although the same name could
  // still be found as a module.
  ASSERT_TRUE(DeleteFileA("C:\\Windows\\System32\\Win32EnvProgram.exe"));
  EXPECT_EQ(Run("C:\\Windows\\System32\\Win32EnvProgram.exe exit 3"), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Processes, OutsideProgramsAreRecordedAndAnswerTheirScriptedCode) {
  // The spellings here and below differ in case and in ".exe", so the test also shows that the
  // table ignores both.
  machine::RecordOutsideProgram("regedit", 3);
  machine::RecordOutsideProgram("RUNDLL32.EXE", 0);
  EXPECT_EQ(Run("regedit /s C:\\Windows\\Temp\\wyx.reg", 0, "C:\\Windows"), 3);
  EXPECT_GT(WinExec("rundll32.exe setupapi,InstallHinfSection DefaultUninstall 132 wyx.inf", SW_SHOWNORMAL), 31u);
  EXPECT_EQ(Run("Win32EnvProgram spawn \"RunDll32 x\""), 0);
  // WinExec does not wait: its call is recorded when its process runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until all three calls are there, with a deadline so that a lost call fails the count
  // below instead of hanging.
  while (machine::RecordedOutsidePrograms().size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  const auto calls = machine::RecordedOutsidePrograms();
  ASSERT_EQ(calls.size(), 3u);
  // Only the first call has a fixed place, as Run waited for it. The two rundll32 calls may be
  // recorded in either order.
  EXPECT_EQ(calls[0].Program, "regedit");
  EXPECT_EQ(calls[0].CommandLine, "regedit /s C:\\Windows\\Temp\\wyx.reg");
  EXPECT_EQ(calls[0].CurrentDirectory, "C:\\Windows");
}

TEST_F(Processes, WinExecOfAMissingPathSaysSo) {
  // The two paths differ in their parent: C:\Nowhere does not exist, while the root does.
  EXPECT_EQ(WinExec("C:\\Nowhere\\setup.exe", SW_SHOW), static_cast<UINT>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(WinExec("C:\\setup.exe", SW_SHOW), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
}

using ProcessesDeathTest = Processes;

// The fatal stop ends the whole process, so the launch is made in a death test's child, whose
// message must name the program.
TEST_F(ProcessesDeathTest, AProgramInNeitherTableStopsTheMachineNamingIt) {
  testsupport::UseFreshProcessForDeathTests();
  EXPECT_DEATH(Run("Extract /y cab.cab"), "CreateProcess of \"Extract\": no program of the project");
}

struct SplitCase {
  const char* name;
  const char* line;
  const char* program;
  std::vector<std::string> words;
};

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, SplitsAsTheCRuntimeDoes) {
  const SplitCase& c = GetParam();
  // ProgramWord sets `end` to where the program's word stops, and the arguments are split from
  // there, so the order of the two checks matters.
  std::size_t end = 0;
  EXPECT_EQ(machine::ProgramWord(c.line, end), c.program);
  EXPECT_EQ(machine::ArgumentWords(std::string_view(c.line).substr(end)), c.words);
}

// Backslashes count only before a quote: each pair gives one, and an odd one left over makes the
// quote literal. So a\\"b c" is the single word a\b c, and a\\\"b is a\"b. Elsewhere they are
// kept, as in c:\dir\. A closing quote does not end a word: "a b"c is a bc.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineSplit,
    ::testing::Values(
        SplitCase{"plain", "WyxMon /p 2323 /i", "WyxMon", {"/p", "2323", "/i"}},
        SplitCase{"quoted program with blank", "\"C:\\Program Files\\WyxMon.exe\" /s", "C:\\Program Files\\WyxMon.exe",
                  {"/s"}},
        SplitCase{"quotes group", "p \"a b\"c d", "p", {"a bc", "d"}},
        SplitCase{"even backslashes before quote", "p a\\\\\"b c\"", "p", {"a\\b c"}},
        SplitCase{"odd backslashes before quote", "p a\\\\\\\"b", "p", {"a\\\"b"}},
        SplitCase{"backslashes elsewhere kept", "p c:\\dir\\ x", "p", {"c:\\dir\\", "x"}},
        SplitCase{"empty quoted word", "p \"\" x", "p", {"", "x"}},
        SplitCase{"tabs and runs of blanks", "p\t a  \t b", "p", {"a", "b"}}),
    testsupport::RowName{});

}  // namespace
