// Test support: registry texts for the simulation's keys, loaded into the
// machine's registry, and the check that reading them is refused with a
// given message.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "ntctl/machine_registry.h"
#include "testsupport/regedit4_text.h"

namespace sim::line::testing {

inline void LoadRegistry(const std::string& entries) {
  ntctl::ClearMachineRegistry();
  const registry::LoadResult result = ntctl::LoadMachineRegistry("REGEDIT4\n\n" + entries);
  ASSERT_TRUE(result.ok) << "fixture line " << result.line << ": " << result.message;
}

inline std::string LineKey(const std::string& name) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Lines\\" + name + "]\n";
}

inline std::string Dword(const std::string& name, unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, "\"%s\"=dword:%08x\n", name.c_str(), value);
  return text;
}

inline std::string Sz(const std::string& name, const std::string& value) { return "\"" + name + "\"=\"" + value + "\"\n"; }

inline std::string MultiString(const std::string& name, const std::vector<std::string>& entries) {
  return "\"" + name + "\"=" + testsupport::MultiSzValue(entries) + "\n";
}

// `read` throws std::invalid_argument with `message`.
template <typename Read>
void ExpectRefused(Read read, const std::string& message) {
  try {
    read();
    ADD_FAILURE() << "accepted; wanted \"" << message << "\"";
  } catch (const std::invalid_argument& fault) {
    EXPECT_EQ(std::string(fault.what()), message);
  }
}

}  // namespace sim::line::testing
