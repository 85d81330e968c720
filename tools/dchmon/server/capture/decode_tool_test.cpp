// The dchmon-decode program as people run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "decoder_testsupport/tshark_crosscheck.h"

namespace dchmon {
namespace {

using namespace testing;

// Runs the decoder program through a shell and compares its exit code and its text with fixed
// expectations. Each test that decodes something first writes a small text file of frames into a
// temporary directory, passes its quoted path to RunTool and checks the ToolRun that comes back.
struct ToolRun {
  int exitCode;
  std::string output;  // standard output and error together
};

ToolRun RunTool(const std::string& arguments) {
  const std::string command = std::string(DCHMON_DECODE_TOOL) + " " + arguments + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[1024];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  // A shell that did not exit normally, for example because a signal ended it, gives -1, which
  // equals none of the expected codes.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(DecodeTool, DecodesFrameLinesAtTheChosenLayers) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string frames = dir.File("frames.txt");
  std::ofstream(frames) << "# SABME, then SETUP\nI 02 01 7F\nO 00 01 00 00 08 01 01 05\n";
  // With layer 2 off the three-octet SABME prints nothing. The second frame has a four-octet
  // header, 00 01 00 00, so layer 3 gets 08 01 01 05.
  const ToolRun run = RunTool("--layer2=off --layer3=summary '" + frames + "'");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "L1   Q.931        SETUP                U=>N Crn =  1    Orig\n");
}

TEST(DecodeTool, PrintsTheFramesBeforeAFaultAndThenTheFault) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string frames = dir.File("frames.txt");
  std::ofstream(frames) << "I 02 01 7F\nI 02 01 7\n";
  const ToolRun run = RunTool("--layer3=none '" + frames + "'");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "Line Dir  SAPI  C/R  TEI  P/F Frame     mod  N(R)  N(S)\n"
                        "*  0 U<-N    0   C     0  P=1 U:SABME   128           \n"
                        "dchmon-decode: " + frames + ": line 2: odd number of hexadecimal figures\n");
}

TEST(DecodeTool, RefusesUnknownOptionsAndMissingFiles) {
  EXPECT_EQ(RunTool("--layer3=everything x").exitCode, 2);
  EXPECT_EQ(RunTool("").exitCode, 2);
  const ToolRun missing = RunTool("/nonexistent/capture.pcapng");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("cannot open /nonexistent/capture.pcapng"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace dchmon
