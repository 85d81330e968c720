/*
 * Checks that RunProgram passes arguments unsplit, leaves standard error out of the output, and
 * gives -1 for a program that does not exist.
 */
#include "testsupport/tshark.h"

#include <gtest/gtest.h>

namespace {

TEST(RunProgram, GivesTheOutputAndExitStatusWithoutAShell) {
  // sh takes the word after the script as $0, so the echo shows how it arrived.
  const testsupport::ProgramRun run = testsupport::RunProgram({"sh", "-c", "echo \"$0\"; echo lost >&2; exit 3", "a b;c"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output, "a b;c\n") << "an argument reaches the program as one word";
}

TEST(RunProgram, AProgramThatIsNotThereDoesNotRun) {
  EXPECT_FALSE(testsupport::OnPath("no-such-program-of-sorvant"));
  EXPECT_EQ(testsupport::RunProgram({"no-such-program-of-sorvant"}).exitCode, -1);
  EXPECT_TRUE(testsupport::OnPath("sh"));
}

}  // namespace
