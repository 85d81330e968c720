/*
 * Lets tests look into a capture file through tshark. Fields builds the arguments, TsharkDecoding
 * puts the link type preferences before them and runs the tool, and the text that comes back is
 * split into lines and then into columns. Problems uses the same path to list the frames tshark
 * finds malformed or marks as errors.
 */
#include "testsupport/capture_check.h"

#include <cstdlib>
#include <sstream>

#include "network/capture_types.h"

namespace testsupport {
namespace {

// tshark with the "-o" settings that decode these captures' user link types.
std::string TsharkDecoding(const std::string& capture, const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  for (const std::string& preference : sim::network::UserDltPreferences()) {
    command.push_back("-o");
    command.push_back(preference);
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  return Tshark(capture, command);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A newline at the end of the text adds no empty line, but blank lines between others are kept
  // as rows.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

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
  for (const std::string& line : Lines(TsharkDecoding(path_, arguments))) {
    std::vector<std::string> row;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      // Empty columns are kept, so later ones stay in place: "1", tab, tab, "x" gives three
      // entries, the second empty.
      row.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Every row has one entry per requested field, so callers can index it without a check.
    row.resize(fields.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

// `severities` may hold several numbers with commas between them, and one at or above the error
// level is enough. An empty list is no problem by itself.
bool CaptureFile::IsProblem(const std::string& malformed, const std::string& severities) {
  constexpr long EXPERT_ERROR = 0x00800000;
  if (!malformed.empty()) return true;
  std::size_t start = 0;
  while (start < severities.size()) {
    std::size_t comma = severities.find(',', start);
    if (comma == std::string::npos) comma = severities.size();
    // Base 0 takes the numbers in hexadecimal with 0x as well as in decimal.
    if (std::strtol(severities.substr(start, comma - start).c_str(), nullptr, 0) >= EXPERT_ERROR) return true;
    start = comma + 1;
  }
  return false;
}

std::vector<std::string> CaptureFile::Problems() const {
  std::vector<std::string> problems;
  for (const auto& row : Fields({"frame.number", "_ws.col.Info", MALFORMED_FIELD, SEVERITY_FIELD})) {
    // The indexes follow the order of the fields requested above.
    if (IsProblem(row[2], row[3])) problems.push_back("frame " + row[0] + ": " + row[1]);
  }
  return problems;
}

}  // namespace testsupport
