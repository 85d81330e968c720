// A machine booted from one of config/boards/*.reg with the real driver
// modules, changed by registry text before the boot, and what the CAPI
// driver's start gave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/simulated_world.h"
#include "ntctl/clock.h"
#include "ntctl/error_log.h"
#include "ntctl/io_machine.h"
#include "ntctl/machine_registry.h"
#include "testsupport/virtual_clock.h"

namespace boottest {

// Boots a simulated machine from a board's registry file and keeps the CAPI driver's start result
// for the tests. SetUp empties the machine registry and the error log, so a test sees only what it
// loads and what its own boot logs. Load has to run before BootCapiService or ExpectStarted,
// because the boot works from the registry as it stands then. BootCapiService leaves the driver's
// NTSTATUS in status, and ExpectShutdownClean ends the run by checking that nothing is left over.
inline constexpr char16_t kCapiDevice[] = u"\\Device\\CAPI201";
inline constexpr char kController[] = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant1\\Parameters";
inline constexpr char kBoard[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\1";
inline constexpr char kSecondBoard[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\2";

inline std::string ConfigFile(const std::string& board) {
  return std::string(SORVANT_CONFIG_DIR) + "/boards/" + board + ".reg";
}

// Registry text that sets `values` in `key`, or removes the key.
inline std::string Key(const char* key, const std::string& values) {
  // The values bring their own line ends, so the last one here makes a blank line and several
  // sections can be joined with +.
  return "[" + std::string(key) + "]\r\n" + values + "\r\n";
}
inline std::string RemovedKey(const char* key) { return "[-" + std::string(key) + "]\r\n"; }

inline bool DeviceExists(const std::u16string& name) {
  const auto entries = ntctl::ListNamespace();
  return std::any_of(entries.begin(), entries.end(), [&](const ntctl::NamespaceEntry& e) { return e.Name == name; });
}

inline std::vector<std::string> LoggedTexts() {
  std::vector<std::string> texts;
  for (const ntctl::ErrorLogRecord& record : ntctl::ErrorLogEntries()) {
    // Each UTF-16 unit is narrowed to one char, which keeps ASCII texts comparable with plain
    // literals.
    for (const std::u16string& text : record.Strings) texts.emplace_back(text.begin(), text.end());
  }
  return texts;
}

class AdapterBootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument replaces a value inherited from the environment, so the boot uses the test
    // modules.
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    ntctl::ClearMachineRegistry();
    ntctl::ClearErrorLog();
  }
  // A test that moved to the virtual clock leaves the real one behind.
  void TearDown() override { testsupport::UseRealClock(); }

  void Load(const std::string& board, const std::string& changes = "") {
    const registry::LoadResult loaded = machine::LoadMachineConfiguration(ConfigFile(board));
    ASSERT_TRUE(loaded.ok) << board << ":" << loaded.line << ": " << loaded.message;
    if (!changes.empty()) {
      // The changes are loaded over the board's values, so the order of the two loads decides
      // which one holds. The header is added here, and callers pass key sections only.
      const registry::LoadResult changed = ntctl::LoadMachineRegistry("REGEDIT4\r\n\r\n" + changes);
      ASSERT_TRUE(changed.ok) << "line " << changed.line << ": " << changed.message;
    }
  }

  // The start result of the CAPI driver's service.
  machine::StartOutcome BootCapiService() {
    for (const machine::BootRecord& record : machine::BootMachine()) {
      if (record.Service == u"Sorvant") {
        // Stored before the return, so status is meaningful only after this call.
        status = record.Result.Status;
        return record.Result.Outcome;
      }
    }
    // The recorded failure matters because the EntryFailed below would otherwise satisfy a test
    // that expects the start to fail.
    ADD_FAILURE() << "service Sorvant not started at boot";
    return machine::StartOutcome::EntryFailed;
  }

  void ExpectStarted() {
    // The message is built only when the comparison fails, after the boot has set status and
    // written its log entries.
    EXPECT_EQ(BootCapiService(), machine::StartOutcome::Started)
        << "status 0x" << std::hex << status << " log: " << ::testing::PrintToString(LoggedTexts());
  }

  void ExpectShutdownClean() {
    const std::vector<std::string> left = machine::ShutdownMachine();
    EXPECT_TRUE(left.empty()) << "left over: " << ::testing::PrintToString(left);
  }

  // The booted machine's board `index`, in placement order.
  template <typename BoardType = sim::Board>
  BoardType& SimulatedBoard(std::size_t index) {
    sim::BoardSet* boards = machine::SimulatedBoards();
    if (boards == nullptr || index >= boards->Size()) throw std::out_of_range("no simulated board there");
    // A board of another type than BoardType throws std::bad_cast, as the cast is to a reference.
    return dynamic_cast<BoardType&>((*boards)[index]);
  }

  NTSTATUS status = 0;
};

}  // namespace boottest
