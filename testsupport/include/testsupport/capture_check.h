// A capture file in a temporary directory of its own (removed with the
// object), and tshark's reading of it with the preferences that decode every
// interface the simulated network writes: the D channels as LAPD, the B
// channels by their user link types. Whether tshark is there to read it:
// testsupport::TsharkAvailable().
#pragma once

#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace testsupport {

class CaptureFile {
 public:
  const std::string& Path() const { return path_; }

  // tshark's fields by name, one row per packet that matches `filter` (all
  // when empty); a field without a value is an empty string, one with
  // several has them joined by commas.
  std::vector<std::vector<std::string>> Fields(const std::vector<std::string>& fields,
                                               const std::string& filter = "") const;
  // Every packet tshark finds malformed or marks with an error, as
  // "frame N: summary"; none for a sound capture.
  std::vector<std::string> Problems() const;
  // The fields that tell a problem, to read along with others in one pass,
  // and whether a packet's values of them show one.
  static constexpr const char* MALFORMED_FIELD = "_ws.malformed";
  static constexpr const char* SEVERITY_FIELD = "_ws.expert.severity";
  static bool IsProblem(const std::string& malformed, const std::string& severities);

 private:
  TempDir directory_;
  std::string path_ = directory_.File("capture.pcapng");
};

}  // namespace testsupport
