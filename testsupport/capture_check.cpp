#include "testsupport/capture_check.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "network/capture_types.h"

namespace testsupport {
namespace {

std::string Quoted(const std::string& argument) {
  std::string out = "'";
  for (char c : argument) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

std::string Tshark(const std::string& capture, const std::vector<std::string>& arguments) {
  std::string command = "tshark -r " + Quoted(capture);
  for (const std::string& preference : CaptureFile::TsharkPreferences()) command += " -o " + Quoted(preference);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  return Run(command + " 2>/dev/null");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

CaptureFile::CaptureFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorvant-capture-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory for a capture");
  directory_ = pattern;
  path_ = directory_ + "/capture.pcapng";
}

CaptureFile::~CaptureFile() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

bool CaptureFile::TsharkAvailable() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

std::vector<std::string> CaptureFile::TsharkPreferences() { return sim::network::UserDltPreferences(); }

std::vector<std::vector<std::string>> CaptureFile::Fields(const std::vector<std::string>& fields,
                                                          const std::string& filter) const {
  std::vector<std::string> arguments{"-T", "fields", "-E", "separator=/t"};
  for (const std::string& field : fields) {
    arguments.push_back("-e");
    arguments.push_back(field);
  }
  if (!filter.empty()) {
    arguments.push_back("-Y");
    arguments.push_back(filter);
  }
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(Tshark(path_, arguments))) {
    std::vector<std::string> row;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      row.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    row.resize(fields.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

bool CaptureFile::IsProblem(const std::string& malformed, const std::string& severities) {
  constexpr long EXPERT_ERROR = 0x00800000;
  if (!malformed.empty()) return true;
  std::size_t start = 0;
  while (start < severities.size()) {
    std::size_t comma = severities.find(',', start);
    if (comma == std::string::npos) comma = severities.size();
    if (std::strtol(severities.substr(start, comma - start).c_str(), nullptr, 0) >= EXPERT_ERROR) return true;
    start = comma + 1;
  }
  return false;
}

std::vector<std::string> CaptureFile::Problems() const {
  std::vector<std::string> problems;
  for (const auto& row : Fields({"frame.number", "_ws.col.Info", MALFORMED_FIELD, SEVERITY_FIELD})) {
    if (IsProblem(row[2], row[3])) problems.push_back("frame " + row[0] + ": " + row[1]);
  }
  return problems;
}

}  // namespace testsupport
