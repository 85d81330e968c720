// tshark, the independent decoder the tests check captures against, and the
// programs that come with it (text2pcap), run without a shell between.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// True when `program` is an executable file in one of PATH's folders.
bool OnPath(const std::string& program);

// Debian's package "tshark" is installed (it brings text2pcap too).
bool TsharkAvailable();

struct ProgramRun {
  // The exit status; -1 when the program could not be started or did not
  // end by exiting.
  int exitCode = -1;
  std::string output;
};

// Runs arguments[0], looked up on PATH, with the rest as its arguments;
// what it wrote to standard output. Its standard error is dropped.
ProgramRun RunProgram(const std::vector<std::string>& arguments);

// `tshark -r capture arguments...`: what tshark printed. A run that fails
// fails the test, naming the capture and the arguments.
inline std::string Tshark(const std::string& capture, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"tshark", "-r", capture};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunProgram(command);
  EXPECT_EQ(run.exitCode, 0) << "tshark failed on " << capture << " with " << ::testing::PrintToString(arguments);
  return run.output;
}

}  // namespace testsupport
