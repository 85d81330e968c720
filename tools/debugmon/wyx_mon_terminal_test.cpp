// WyxMon run by the host on a pseudo-terminal, as a person runs it:
// `sorvant run WyxMon` on the default machine, commands typed at the
// terminal, each answer read from it. The machine runs on the real clock
// here; every wait is bounded.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "testsupport/loopback_client.h"
#include "testsupport/pty_program.h"

namespace {

class WyxMonTerminalTest : public ::testing::Test {
 protected:
  // A blank once the monitor waits for a key (before, the terminal holds it
  // until Enter), and once the prompt shows (the blank discards what was
  // typed ahead) `line` and Enter; what the terminal showed up to `expected`.
  std::string Command(const std::string& line, const std::string& expected) {
    EXPECT_TRUE(terminal.WaitForRawMode());
    EXPECT_TRUE(terminal.Type(" "));
    std::string shown = terminal.ReadUntil("->", std::chrono::milliseconds(15000));
    EXPECT_TRUE(terminal.Type(line + "\r"));
    return shown + terminal.ReadUntil(expected, std::chrono::milliseconds(15000));
  }

  const std::string port = std::to_string(testsupport::FreeLoopbackPort());
  testsupport::PtyProgram terminal{
      {SORVANT_PROGRAM, "--config", SORVANT_CONFIG_DIR "/default.reg", "run", "WyxMon", "/p", port}};
};

TEST_F(WyxMonTerminalTest, CommandsTypedAtTheConsoleAreAnsweredAndQuitEndsWithZero) {
  ASSERT_TRUE(terminal.Started());
  EXPECT_NE(terminal.ReadUntil("kByte", std::chrono::milliseconds(30000)).find("buffer size: 16 kByte"),
            std::string::npos);
  EXPECT_NE(Command("", "uvcore").find("PAS uvcore"), std::string::npos) << "an empty line lists the drivers";
  const std::string categories = Command("pas", "about");
  EXPECT_NE(categories.find("-- CATEGORIES --"), std::string::npos);
  EXPECT_NE(categories.find("-- ACTIONS --"), std::string::npos);
  EXPECT_NE(Command(".level 15", "level: 15").find("All drivers have been set to level: 15"), std::string::npos);
  Command("pas 0 0x18", "0x18");
  const std::string masked = Command("pas", "about");
  EXPECT_NE(masked.find("HDLC\twrongly received HDLC frames                      \t( 10)"), std::string::npos);
  EXPECT_NE(masked.find("FDX\tv32bis/v22bis/v23 full trace                      \t(off)"), std::string::npos)
      << "the mask 0x18 left FDX on";
  EXPECT_NE(Command("abcdef", "help").find(" !! unknown command !!  press '.h' for help"), std::string::npos);
  EXPECT_NE(Command(".debug 1 pas", "on").find("The driver: PAS has been switched for debug output: on"),
            std::string::npos);
  EXPECT_NE(Command(".help", "getting help").find(".x or .exit or .q or .quit   close monitor application"),
            std::string::npos);
  const std::string end = Command(".quit", "shut down");
  EXPECT_NE(end.find("Terminating WyxMon!"), std::string::npos);
  EXPECT_NE(end.find("program WyxMon exited with 0"), std::string::npos);
  EXPECT_NE(end.find("shut down clean"), std::string::npos);
}

// The host's thread waits for the program on the real clock here; a wait of
// the host's that never ends is taken for a hang after 30 s, which a
// monitor left alone must outlast.
TEST_F(WyxMonTerminalTest, AMonitorLeftAloneOutlastsTheHostsHangLimit) {
  ASSERT_TRUE(terminal.Started());
  ASSERT_NE(terminal.ReadUntil("kByte", std::chrono::milliseconds(30000)).find("kByte"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::seconds(32));
  const std::string end = Command(".quit", "shut down");
  EXPECT_NE(end.find("program WyxMon exited with 0"), std::string::npos) << end;
}

}  // namespace
