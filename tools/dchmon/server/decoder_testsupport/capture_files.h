// Capture files for tests and benchmarks: a temporary directory of the
// process's own, commands run through the shell, and frames written into a
// capture by text2pcap.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dchmon::testing {

// A directory of this process under the system's temporary directory,
// removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dchmon-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline bool OnPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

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
inline bool WriteWithText2pcap(const TempDir& dir, const std::vector<DirectedFrame>& frames, int linkType,
                               const std::string& capture) {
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
  const std::string command = "text2pcap -q " + std::string(directed ? "-D " : "") + "-l " +
                              std::to_string(linkType) + " '" + input + "' '" + capture + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace dchmon::testing
