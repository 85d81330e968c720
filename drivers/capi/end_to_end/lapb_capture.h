// The LAPB frames the terminals sent on the B channels of a self-call, read
// from the machine's capture by tshark.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "network/capture_types.h"
#include "testsupport/hex.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/tshark.h"

namespace endtoend {

using testsupport::BootedMachine;

// A LAPB frame of the capture as tshark reads it; N(R) and N(S) of a
// modulus-128 frame come from its second control octet, which tshark
// leaves in the payload.
struct LapbFrame {
  std::string channel;  // "B1" or "B2": the terminal side that sent it
  std::string type;     // I, RR, RNR, REJ, SABM, SABME, UA, DISC, DM, FRMR
  int ns = -1;
  int nr = -1;
  bool pf = false;
  std::vector<std::uint8_t> payload;
};

inline std::string UName(unsigned code) {
  switch (code & ~0x10u) {
    case 0x2F: return "SABM";
    case 0x6F: return "SABME";
    case 0x63: return "UA";
    case 0x43: return "DISC";
    case 0x0F: return "DM";
    case 0x87: return "FRMR";
    default: return "U?";
  }
}

inline std::string SName(unsigned code) {
  switch (code & 0x0C) {
    case 0x00: return "RR";
    case 0x04: return "RNR";
    case 0x08: return "REJ";
    default: return "S?";
  }
}

inline std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

inline unsigned Number(const std::string& text) {
  return text.empty() ? 0 : static_cast<unsigned>(std::stoul(text, nullptr, 0));
}

inline std::vector<std::vector<std::string>> TsharkRows(const BootedMachine& machine, const char* disabled,
                                                        const std::vector<std::string>& fields) {
  std::vector<std::string> arguments;
  for (const std::string& preference : sim::network::UserDltPreferences()) {
    arguments.push_back("-o");
    arguments.push_back(preference);
  }
  for (const char* argument : {"--disable-protocol", disabled, "-T", "fields", "-E", "separator=/t", "-Y",
                               "frame.packet_flags_direction == 1 && frame.interface_name contains \" B\""}) {
    arguments.emplace_back(argument);
  }
  for (const std::string& field : fields) {
    arguments.push_back("-e");
    arguments.push_back(field);
  }
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(testsupport::Tshark(machine.Capture().Path(), arguments));
  for (std::string line; std::getline(lines, line);) {
    rows.push_back(Split(line));
    rows.back().resize(fields.size());
  }
  return rows;
}

// The frames the terminals sent on both B channels, in order: their kind
// and first control octet as tshark's LAPB reads them, N(R) and P/F of a
// modulus-128 frame from its second control octet, which tshark's LAPB
// does not read, and the payload.
inline std::vector<LapbFrame> TerminalFrames(const BootedMachine& machine, int modulus) {
  const auto decoded = TsharkRows(machine, "x25", {"frame.interface_name", "lapb.control", "lapb.control.ftype"});
  const auto raw = TsharkRows(machine, "lapb", {"data.data"});
  EXPECT_EQ(decoded.size(), raw.size());
  std::vector<LapbFrame> frames;
  for (std::size_t row = 0; row < decoded.size() && row < raw.size(); ++row) {
    const std::vector<std::string>& cells = decoded[row];
    LapbFrame frame;
    frame.channel = cells[0].find(" B1 ") != std::string::npos ? "B1" : "B2";
    const unsigned control = Number(cells[1]);
    const unsigned kind = Number(cells[2]);
    std::vector<std::uint8_t> octets = testsupport::BytesOfHex(raw[row][0]);
    EXPECT_TRUE(octets.size() >= 2 && octets[1] == control) << "frame " << row << ": " << raw[row][0];
    const bool extended = modulus == 128 && (control & 0x03) != 0x03;
    const std::size_t header = extended ? 3 : 2;
    const unsigned second = extended && octets.size() >= 3 ? octets[2] : 0;
    if (octets.size() > header) frame.payload.assign(octets.begin() + static_cast<long>(header), octets.end());
    if (kind == 0) {
      frame.type = "I";
      frame.ns = extended ? (control >> 1) : (control >> 1) & 7;
    } else if (kind == 1) {
      frame.type = SName(control);
    } else {
      frame.type = UName(control);
      frame.pf = (control & 0x10) != 0;
    }
    if (kind != 3) {
      frame.nr = extended ? static_cast<int>(second >> 1) : static_cast<int>(control >> 5);
      frame.pf = extended ? (second & 1) != 0 : (control & 0x10) != 0;
    }
    frames.push_back(frame);
  }
  return frames;
}

inline std::string Listing(const std::vector<LapbFrame>& frames) {
  std::string text;
  for (const LapbFrame& f : frames) {
    text += f.channel + " " + f.type + (f.ns >= 0 ? " S" + std::to_string(f.ns) : "") +
            (f.nr >= 0 ? " R" + std::to_string(f.nr) : "") + (f.pf ? " PF" : "") + "\n";
  }
  return text;
}

inline std::vector<std::string> Types(const std::vector<LapbFrame>& frames, const std::string& channel) {
  std::vector<std::string> types;
  for (const LapbFrame& frame : frames)
    if (frame.channel == channel) types.push_back(frame.type);
  return types;
}

}  // namespace endtoend
