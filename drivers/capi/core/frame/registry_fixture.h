// REGEDIT4 texts of the driver's configuration for the tests: the driver
// key with its controller list, and controller keys with a full line 1
// that a test changes value by value.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

#include "ntctl/machine_registry.h"
#include "ntctl/pool.h"
#include "testsupport/counted_name.h"
#include "testsupport/regedit4_text.h"

namespace frametest {

// The native spelling of the key that kServices names in its HKEY_LOCAL_MACHINE spelling. Both
// must lead to the same place, because the fixture writes keys with one and hands the driver's
// path out with the other.
inline constexpr char16_t kDriverPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Sorvant";
inline constexpr char kServices[] = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\";

// Pads to eight hexadecimal digits, so 0x300 becomes dword:00000300. The buffer also has room for
// the sixteen digits of a 64-bit unsigned long.
inline std::string Dword(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "dword:%08lx", value);
  return text;
}

// Nothing is escaped, so text with a quote or a backslash must arrive already escaped.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Values of one key; a value of "" is left out.
using Values = std::map<std::string, std::string>;

// The map orders the values by name, not by insertion. The blank line at the end separates this
// key from the next.
inline std::string Key(const std::string& path, const Values& values) {
  std::string text = "[" + std::string(kServices) + path + "]\n";
  for (const auto& [name, value] : values) {
    if (!value.empty()) text += "\"" + name + "\"=" + value + "\n";
  }
  return text + "\n";
}

inline Values DriverValues(std::initializer_list<std::string> controllers) {
  return {{"SilentOperation", Dword(1)}, {"Controllers", testsupport::MultiSzValue(controllers)}};
}

// Only the two parameters differ between boards; a test that needs another value assigns it in the
// returned map.
inline Values BoardValues(unsigned long capiDevice, unsigned long cardType) {
  return {{"CapiDevice", Dword(capiDevice)},  {"CardType", Dword(cardType)},   {"CardRevision", Dword(2)},
          {"BusType", Dword(5)},              {"BusNumber", Dword(0)},         {"IoBaseAddress", Dword(0x300)},
          {"InterruptNumber", Dword(5)},      {"CardName", Quoted("Board")}};
}

// Every number starts as 1, so a test states only what it changes. Assigning "" to a name takes
// that value out of the key.
inline Values LineValues() {
  Values values;
  for (const char* name : {"LineAccess", "PrimaryClockSourceOn", "TESide", "LineBitrate", "CodingLaw",
                           "BChannelBundling", "FirstBChannel", "LastBChannel", "BChannelMask", "LineCode",
                           "FramingFormat", "DChannelOn", "DProtocol", "FixedTEI", "UseFixedTEI", "PointToMultipoint",
                           "SPID1Property", "SPID2Property", "SignalDN2AsPrimaryDN1", "SignalPrimaryDN1",
                           "SignalPrimaryDN2", "FaxMaxTransmissionRate", "FaxDisableECM", "CompressionType"}) {
    values[name] = Dword(1);
  }
  // Two quote characters are not an empty std::string, so Key writes this value as an empty string
  // instead of leaving it out.
  values["SPID1"] = Quoted("");
  values["SPID2"] = Quoted("");
  values["DN1"] = testsupport::MultiSzValue({"4711"});
  values["DN2"] = testsupport::MultiSzValue({"4712"});
  return values;
}

// One controller: its board values and its line 1.
struct ControllerKeys {
  std::string name;
  Values board;
  Values line;
};

inline ControllerKeys Controller(const std::string& name, unsigned long capiDevice, unsigned long cardType) {
  return {name, BoardValues(capiDevice, cardType), LineValues()};
}

// Controller keys stand beside the driver's key, not below it. The controllers passed here are not
// compared with the names in the driver's Controllers value; a test that wants them to agree
// passes the same names to both.
inline std::string Configuration(const Values& driver, std::initializer_list<ControllerKeys> controllers) {
  std::string text = "REGEDIT4\n\n" + Key("Sorvant\\Parameters", driver);
  for (const ControllerKeys& controller : controllers) {
    text += Key(controller.name + "\\Parameters", controller.board);
    text += Key(controller.name + "\\Parameters\\Line1", controller.line);
  }
  return text;
}

// A fresh machine registry per test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ntctl::ClearMachineRegistry(); }
  void TearDown() override { ntctl::ClearMachineRegistry(); }

  // A failed ASSERT_TRUE returns from Load only, so the calling test goes on unless it checks for
  // the failure itself. The message carries the whole text to make the line number usable.
  static void Load(const std::string& text) {
    const registry::LoadResult result = ntctl::LoadMachineRegistry(text);
    ASSERT_TRUE(result.ok) << "fixture line " << result.line << ": " << result.message << "\n" << text;
  }

  UNICODE_STRING driverPath = testsupport::CountedName(kDriverPath);
};

}  // namespace frametest
