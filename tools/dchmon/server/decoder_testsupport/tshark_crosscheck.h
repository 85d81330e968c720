// What the cross-checks with tshark share: tshark's field values per frame
// beside the values read back from our own lines, compared frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "decoder_testsupport/capture_files.h"

namespace dchmon::testing {

// Field name -> values in the order the frame holds them.
using FieldValues = std::map<std::string, std::vector<std::string>>;

// A number tshark prints in hex ("0x1b") or decimal becomes decimal;
// booleans become 1/0; other texts stay.
inline std::string Normalised(const std::string& value) {
  if (value == "True") return "1";
  if (value == "False") return "0";
  const bool hex = value.rfind("0x", 0) == 0 && value.size() > 2;
  const bool decimal = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
  if (!hex && !decimal) return value;
  return std::to_string(std::strtoull(value.c_str(), nullptr, hex ? 16 : 10));
}

// tshark's values of the fields, one map per frame; the raw fields (octet
// strings) keep tshark's text.
inline std::vector<FieldValues> TsharkFields(const std::string& capture, const std::vector<std::string>& fields,
                                             const std::set<std::string>& rawFields = {},
                                             const std::string& options = "") {
  std::string command = "tshark " + options + " -r '" + capture +
                        "' -T fields -E separator=/t -E occurrence=a -E aggregator=,";
  for (const std::string& field : fields) command += " -e " + field;
  command += " 2>/dev/null";
  std::vector<FieldValues> frames;
  for (const std::string& row : SplitLines(RunCommand(command))) {
    FieldValues values;
    std::vector<std::string> columns;
    std::string column;
    std::istringstream in(row);
    while (std::getline(in, column, '\t')) columns.push_back(column);
    for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
      if (columns[i].empty()) continue;
      std::istringstream items(columns[i]);
      std::string item;
      while (std::getline(items, item, ',')) {
        values[fields[i]].push_back(rawFields.contains(fields[i]) ? item : Normalised(item));
      }
    }
    frames.push_back(values);
  }
  return frames;
}

// A difference the decoders keep on purpose, with its reason.
struct ExpectedDifference {
  int frame;  // from 1
  std::string field;
  std::string reason;
};

inline std::string Shown(const std::vector<std::string>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ",") + values[i];
  return text + "]";
}

// Compares the fields frame by frame: every difference must be an expected
// one, and every expected one must still be there.
inline void ExpectSameFields(const std::vector<FieldValues>& ours, const std::vector<FieldValues>& theirs,
                             const std::vector<std::string>& fields, const std::vector<ExpectedDifference>& expected,
                             const std::vector<std::string>& frameHex) {
  ASSERT_EQ(ours.size(), theirs.size()) << "frames decoded by us and by tshark";
  std::set<std::pair<int, std::string>> expectedLeft;
  for (const ExpectedDifference& difference : expected) expectedLeft.insert({difference.frame, difference.field});
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int frame = static_cast<int>(i) + 1;
    for (const std::string& field : fields) {
      const auto mine = ours[i].find(field);
      const auto other = theirs[i].find(field);
      const std::vector<std::string> a = mine == ours[i].end() ? std::vector<std::string>{} : mine->second;
      const std::vector<std::string> b = other == theirs[i].end() ? std::vector<std::string>{} : other->second;
      if (a == b) continue;
      if (expectedLeft.erase({frame, field}) == 1) continue;
      ADD_FAILURE() << "frame " << frame << " (" << frameHex[i] << ") " << field << ": ours " << Shown(a)
                    << ", tshark " << Shown(b);
    }
  }
  for (const auto& [frame, field] : expectedLeft) {
    ADD_FAILURE() << "frame " << frame << " " << field << ": the expected difference is gone";
  }
}

inline std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A frame type as both sides are compared: "I", "S/<kind>" or
// "U/<modifier>", numbered as tshark numbers them (a U frame's control bits
// under 0xEC shifted down by two, an S frame's under 0x0C).
inline std::string FrameTypeOfOurs(char type, const std::string& name) {
  static const std::map<std::string, int> Unnumbered{{"DM", 0x03},   {"UI", 0x00}, {"SABM", 0x0B}, {"DISC", 0x10},
                                                     {"UA", 0x18},   {"SABME", 0x1B}, {"FRMR", 0x21},
                                                     {"XID", 0x2B}};
  static const std::map<std::string, int> Supervisory{{"RR", 0}, {"RNR", 1}, {"REJ", 2}};
  if (type == 'S') return "S/" + std::to_string(Supervisory.at(name));
  if (type == 'U') return "U/" + std::to_string(Unnumbered.at(name));
  return "I";
}

// tshark's control fields of a LAPD or LAPB frame ("lapd", "lapb") combined
// into "<protocol>.pf" and "<protocol>.frame"; tshark leaves out a clear
// P/F bit.
inline void CombineControlFields(FieldValues& frame, const std::string& protocol) {
  auto first = [&](const std::string& field) {
    const auto found = frame.find(protocol + ".control." + field);
    return found == frame.end() ? std::string() : found->second.front();
  };
  const std::string type = first("ftype");
  if (type.empty()) return;
  frame[protocol + ".pf"] = {first("p") == "1" || first("f") == "1" ? "1" : "0"};
  if (type == "0") frame[protocol + ".frame"] = {"I"};
  if (type == "1") frame[protocol + ".frame"] = {"S/" + first("s_ftype")};
  if (type == "3") {
    const std::string command = first("u_modifier_cmd");
    frame[protocol + ".frame"] = {"U/" + (command.empty() ? first("u_modifier_resp") : command)};
  }
}

// The raw control fields tshark is asked for to combine them.
inline std::vector<std::string> RawControlFields(const std::string& protocol) {
  std::vector<std::string> fields;
  for (const char* field : {"p", "f", "ftype", "s_ftype", "u_modifier_cmd", "u_modifier_resp"}) {
    fields.push_back(protocol + ".control." + field);
  }
  return fields;
}

}  // namespace dchmon::testing
