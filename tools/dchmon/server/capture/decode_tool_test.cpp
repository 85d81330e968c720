// The dchmon-decode program as people run it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace dchmon {
namespace {

// The tool's exit status, with its standard output and error together.
testsupport::ProgramRun RunTool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{DCHMON_DECODE_TOOL};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testsupport::RunProgram(command, testsupport::StandardError::InOutput);
}

TEST(DecodeTool, DecodesFrameLinesAtTheChosenLayers) {
  testsupport::TempDir dir;
  const std::string frames = dir.File("frames.txt");
  std::ofstream(frames) << "# SABME, then SETUP\nI 02 01 7F\nO 00 01 00 00 08 01 01 05\n";
  const testsupport::ProgramRun run = RunTool({"--layer2=off", "--layer3=summary", frames});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "L1   Q.931        SETUP                U=>N Crn =  1    Orig\n");
}

TEST(DecodeTool, PrintsTheFramesBeforeAFaultAndThenTheFault) {
  testsupport::TempDir dir;
  const std::string frames = dir.File("frames.txt");
  std::ofstream(frames) << "I 02 01 7F\nI 02 01 7\n";
  const testsupport::ProgramRun run = RunTool({"--layer3=none", frames});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "Line Dir  SAPI  C/R  TEI  P/F Frame     mod  N(R)  N(S)\n"
                        "*  0 U<-N    0   C     0  P=1 U:SABME   128           \n"
                        "dchmon-decode: " + frames + ": line 2: odd number of hexadecimal figures\n");
}

TEST(DecodeTool, RefusesUnknownOptionsAndMissingFiles) {
  EXPECT_EQ(RunTool({"--layer3=everything", "x"}).exitCode, 2);
  EXPECT_EQ(RunTool({}).exitCode, 2);
  const testsupport::ProgramRun missing = RunTool({"/nonexistent/capture.pcapng"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("cannot open /nonexistent/capture.pcapng"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace dchmon
