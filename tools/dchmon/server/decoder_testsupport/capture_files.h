// Capture files for tests and benchmarks: frames written into a capture by
// text2pcap, and the lines of a program's output.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace dchmon::testing {

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// One frame for text2pcap: 'I' received by the terminal, 'O' sent by it,
// 0 for no direction.
struct DirectedFrame {
  char direction;
  std::string hex;
};

// Writes the frames as a pcapng capture of the link type through text2pcap.
inline bool WriteWithText2pcap(const testsupport::TempDir& dir, const std::vector<DirectedFrame>& frames,
                               int linkType, const std::string& capture) {
  const std::string input = dir.File("frames.txt");
  bool directed = false;
  {
    std::ofstream out(input);
    for (const DirectedFrame& frame : frames) {
      if (frame.direction != 0) {
        out << frame.direction << ' ';
        directed = true;
      }
      out << "0000  " << frame.hex << "\n";
    }
  }
  std::vector<std::string> command{"text2pcap", "-q"};
  if (directed) command.push_back("-D");
  command.insert(command.end(), {"-l", std::to_string(linkType), input, capture});
  return testsupport::RunProgram(command).exitCode == 0;
}

}  // namespace dchmon::testing
