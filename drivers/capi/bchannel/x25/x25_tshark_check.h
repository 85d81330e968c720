// Test support of this folder: packets the layer built, each as the
// information of an I frame on SAPI 16, read back by tshark's X.25 dissector.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/hex.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace x25test {

// tshark's values of `fields` for each packet, in order, or nothing when
// tshark is not installed.
inline std::vector<std::vector<std::string>> TsharkX25Fields(const std::vector<std::vector<UCHAR>>& packets,
                                                            const std::vector<std::string>& fields) {
  if (!testsupport::TsharkAvailable()) return {};
  testsupport::TempDir directory;
  const std::string text = directory.File("packets.txt");
  const std::string capture = directory.File("packets.pcap");
  {
    std::ofstream out(text);
    // LAPD address SAPI 16 / TEI 1, I frame N(S) 0 N(R) 0, then the packet.
    for (const auto& packet : packets) out << "0000 40 03 00 00 " << testsupport::Hex(packet) << "\n";
  }
  const auto made = testsupport::RunProgram({"text2pcap", "-q", "-l", "203", text, capture});
  EXPECT_EQ(made.exitCode, 0) << "text2pcap failed";
  std::vector<std::string> arguments{"-T", "fields", "-E", "separator=/t", "-E", "occurrence=a", "-E", "aggregator=,"};
  for (const auto& field : fields) {
    arguments.push_back("-e");
    arguments.push_back(field);
  }
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(testsupport::Tshark(capture, arguments));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      row.push_back(line.substr(start, tab - start));
    }
    row.push_back(line.substr(start));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace x25test
