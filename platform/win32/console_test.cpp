/*
 * Checks the Win32 console calls, the C runtime streams, debug output and the version query. The
 * ConsoleCalls fixture gives a client program a capture console, so a test types input with Type,
 * makes the API calls and compares Output with the exact bytes expected. The terminal test works
 * through a real pseudo-terminal instead, where the host supplies line mode and echo. Console
 * output accumulates within a test, so the order of calls decides the expected text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "machine/console.h"
#include "machine/program_output.h"
#include "nt/ob.h"
#include "ntctl/clock.h"
#include "ntctl/machine_registry.h"
#include "ntctl/process.h"
#include "testsupport/bounded_wait.h"
#include "testsupport/client_program.h"
#include "testsupport/virtual_clock.h"
#include "win32/crt_stdio.h"
#include "windows.h"

namespace {

// A program of the test's own with a capture console.
class ConsoleCalls : public testsupport::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    machine::AttachConsole(program.Process(), console);
  }
  void TearDown() override {
    machine::DetachConsole(program.Process());
    VirtualClockTest::TearDown();
  }

  // The limit must not exceed 128, the buffer's size. The read itself has to succeed even at the
  // end of input, which shows up as an empty string.
  std::string Read(DWORD limit) {
    char buffer[128] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleA(GetStdHandle(STD_INPUT_HANDLE), buffer, limit, &read, nullptr));
    return std::string(buffer, read);
  }

  std::shared_ptr<machine::CaptureConsole> console = std::make_shared<machine::CaptureConsole>();
  testsupport::ClientProgram program{"console"};
};

// The kept error text is cleared first because it is looked up by program name, not by console.
// The console shows both streams in call order, while StandardErrorOf gives just what went to the
// error handle.
TEST_F(ConsoleCalls, OutputAndErrorReachTheConsoleAndErrorIsKeptPerProgram) {
  machine::ClearStandardError();
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), "out ", 4, &written, nullptr));
  EXPECT_EQ(written, 4u);
  ASSERT_TRUE(WriteFile(GetStdHandle(STD_ERROR_HANDLE), "BER error\r\n", 11, &written, nullptr));
  ASSERT_TRUE(WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "done", 4, &written, nullptr));
  EXPECT_EQ(console->Output(), "out BER error\r\ndone");
  EXPECT_EQ(machine::StandardErrorOf("console"), "BER error\r\n");
  EXPECT_FALSE(WriteConsoleA(GetStdHandle(STD_INPUT_HANDLE), "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The carriage return ends the first line and is read as CR LF. In the second line the backspace
// removes the r, leaving "wold": a read of 3 takes "wol" and the next gets the d and the line end.
// The echo rubs out with backspace, space, backspace.
TEST_F(ConsoleCalls, LineInputIsEchoedAndKeepsWhatDidNotFit) {
  console->Type("pas 0 0x18\rwor\bld\n");
  EXPECT_EQ(Read(100), "pas 0 0x18\r\n");
  EXPECT_EQ(Read(3), "wol");
  EXPECT_EQ(Read(100), "d\r\n");
  EXPECT_EQ(console->Output(), "pas 0 0x18\r\nwor\b \bld\r\n");
}

// The first _getch takes a and leaves b, which the flush drops, so the next key is c. Once input
// has ended, _getch gives -1 and a line read gives nothing.
TEST_F(ConsoleCalls, OneKeyReadsDoNotEchoAndFlushDropsTypedInput) {
  console->Type("ab");
  EXPECT_EQ(_getch(), 'a');
  EXPECT_TRUE(FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE)));
  console->Type("c");
  EXPECT_EQ(_getch(), 'c');
  EXPECT_EQ(console->Output(), "");
  console->EndInput();
  EXPECT_EQ(_getch(), -1);
  EXPECT_EQ(Read(10), "");
}

TEST_F(ConsoleCalls, ClearingAndPositioningBecomeAnsiSequences) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteConsoleA(out, "abc", 3, &written, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
  EXPECT_EQ(info.dwSize.X, 80);
  EXPECT_EQ(info.dwCursorPosition.X, 3);
  EXPECT_EQ(info.dwCursorPosition.Y, 0);
  // The 80 by 25 cells make 2000, and blanking them all from the origin becomes a clear-screen
  // sequence. Coordinates count from 0 but the sequences from 1, so the cursor at X 3 is put back
  // with 1;4H.
  ASSERT_TRUE(FillConsoleOutputCharacterA(out, ' ', info.dwSize.X * info.dwSize.Y, COORD{0, 0}, &written));
  EXPECT_EQ(written, 2000u);
  ASSERT_TRUE(SetConsoleCursorPosition(out, COORD{0, 0}));
  // From column 78 of the last row only columns 78 and 79 remain, so 2 of the 500 cells are
  // written, at 25;79, and the cursor then returns to its place.
  ASSERT_TRUE(FillConsoleOutputCharacterA(out, '-', 500, COORD{78, 24}, &written));
  EXPECT_EQ(written, 2u) << "a fill stops at the screen's end";
  EXPECT_FALSE(SetConsoleCursorPosition(out, COORD{80, 0}));
  EXPECT_EQ(console->Output(), "abc\x1b[2J\x1b[1;4H\x1b[1;1H\x1b[25;79H--\x1b[1;1H");
}

// Text mode turns each newline into CR LF, and puts adds a line end of its own.
TEST_F(ConsoleCalls, CRuntimeStandardStreamsWriteInTextMode) {
  crt::printf("Banner %d kByte\n", 16);
  crt::puts("->");
  crt::fputs("oops\n", crt::stderr);
  EXPECT_EQ(console->Output(), "Banner 16 kByte\r\n->\r\noops\r\n");
}

TEST_F(ConsoleCalls, AProgramWaitingForALineLeavesTheMachineIdle) {
  std::string line;
  // The read needs its own program thread because it blocks until a line is typed, and
  // RunUntilIdle must return while it waits. The final check of the line comes after WaitFor, when
  // the thread has stored it.
  PETHREAD reader = ntctl::StartProgramThread(program.Process(), [&] { line = Read(100); });
  ntctl::RunUntilIdle();
  EXPECT_TRUE(line.empty());
  console->Type(".quit\r\n");
  ASSERT_TRUE(testsupport::WaitFor(reader));
  ObDereferenceObject(reader);
  EXPECT_EQ(line, ".quit\r\n");
}

TEST_F(ConsoleCalls, DebugOutputIsKeptWithProgramThreadAndModule) {
  setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  machine::ClearDebugOutput();
  HMODULE dll = LoadLibraryA("Win32ResourceDll");
  ASSERT_NE(dll, nullptr);
  auto say = reinterpret_cast<void (*)(const char*)>(reinterpret_cast<void*>(GetProcAddress(dll, "ResourceDllSay")));
  ASSERT_NE(say, nullptr);
  say("[Wyxmon](7): Run\r\n");
  OutputDebugStringA("from the test\n");
  // The library is unloaded before the lines are fetched, so its name must have been recorded
  // along with the text.
  FreeLibrary(dll);
  const auto lines = machine::DebugOutputLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Program, "console");
  EXPECT_EQ(lines[0].ThreadId, GetCurrentThreadId());
  EXPECT_EQ(lines[0].Module, "Win32ResourceDll");
  EXPECT_EQ(lines[0].Text, "[Wyxmon](7): Run\r\n");
  EXPECT_EQ(lines[1].Module, "");
}

// A pseudo-terminal in the test's hands: the master side is the user.
TEST(TerminalConsole, LinesAndKeysComeFromThePseudoTerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  testsupport::ClientProgram program{"terminal"};
  {
    machine::AttachConsole(program.Process(), machine::MakeTerminalConsole(slave, slave, slave));
    ASSERT_EQ(write(master, "pas\r", 4), 4);
    char buffer[32] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleA(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "pas\r\n");
    // The key is typed once the one-key read has put the terminal in raw
    // mode: a cooked terminal would show it.
    int key = 0;
    PETHREAD reader = ntctl::StartProgramThread(program.Process(), [&] { key = _getch(); });
    termios mode{};
    for (int tries = 0; tries < 5000 && (tcgetattr(master, &mode) != 0 || (mode.c_lflag & ICANON)); ++tries) {
      usleep(1000);
    }
    ASSERT_FALSE(mode.c_lflag & ICANON) << "the terminal did not go raw";
    ASSERT_EQ(write(master, "k", 1), 1);
    ASSERT_TRUE(testsupport::WaitFor(reader));
    ObDereferenceObject(reader);
    EXPECT_EQ(key, 'k');
    ASSERT_EQ(tcgetattr(master, &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ICANON) << "the terminal is back in line mode after the read";
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), "->", 2, &written, nullptr));
    // The terminal echoed the line; the key was read without echo.
    std::string seen;
    // One read may return just part of the output, so pieces are gathered until the arrow, which
    // was written last, arrives; poll limits each wait to 5 seconds.
    while (seen.find("->") == std::string::npos) {
      pollfd ready{master, POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 5000), 1) << "seen so far: " << seen;
      char out[64];
      const ssize_t got = ::read(master, out, sizeof out);
      ASSERT_GT(got, 0);
      seen.append(out, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(seen, "pas\r\n->");
    CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
    CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    machine::DetachConsole(program.Process());
  }
  close(slave);
  close(master);
}

TEST(Version, DefaultsToNt4ServicePack3AndFollowsTheConfiguration) {
  ntctl::ClearMachineRegistry();
  OSVERSIONINFOA info{};
  EXPECT_FALSE(GetVersionExA(&info)) << "the size must be given";
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwBuildNumber, 1381u);
  EXPECT_STREQ(info.szCSDVersion, "Service Pack 3");
  // These values override the defaults: platform 1 is VER_PLATFORM_WIN32_WINDOWS, and the part of
  // 4.10 after the dot is taken as the whole number 10, not as 1.
  ASSERT_TRUE(ntctl::LoadMachineRegistry("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Machine]\r\n"
                                         "\"PlatformId\"=dword:00000001\r\n\r\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
                                         "\"CurrentVersion\"=\"4.10\"\r\n\"CSDVersion\"=\"\"\r\n\r\n")
                  .ok);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
  EXPECT_EQ(info.dwMinorVersion, 10u);
  EXPECT_STREQ(info.szCSDVersion, "");
  // Cleared again so that these settings do not carry over into later tests in the same process.
  ntctl::ClearMachineRegistry();
}

}  // namespace
