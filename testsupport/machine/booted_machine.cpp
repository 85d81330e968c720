/*
 * Boots the whole simulated machine for one test and takes it down again. The constructor fills
 * the registry, boots on the real clock and only then switches to the virtual one, so that
 * afterwards time moves through Run. Shutdown returns what was left over and restores the real
 * clock; the destructor calls it when the test has not. LineEntries and FarEndEntry write registry
 * text for the overrides.
 */
#include "testsupport/machine/booted_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "machine/machine.h"
#include "machine/text_conversion.h"
#include "ntctl/clock.h"
#include "ntctl/machine_registry.h"
#include "testsupport/regedit4_text.h"

namespace testsupport {
BootedMachine::BootedMachine(MachineOptions options) {
  setenv("SORVANT_MODULE_DIR", SORVANT_MODULE_DIR, 1);
  ntctl::ConfigureClock(ntctl::ClockSettings{});
  ntctl::ClearMachineRegistry();
  const std::string file = options.configFile.empty() ? std::string(SORVANT_CONFIG_DIR) + "/default.reg" : options.configFile;
  registry::LoadResult loaded = machine::LoadMachineConfiguration(file);
  EXPECT_TRUE(loaded.ok) << file << ":" << loaded.line << ": " << loaded.message;
  if (!options.overrides.empty()) {
    // Loaded after the file, onto the registry it filled, and with the header that the caller's
    // entries leave out.
    loaded = ntctl::LoadMachineRegistry("REGEDIT4\r\n\r\n" + options.overrides);
    EXPECT_TRUE(loaded.ok) << "overrides line " << loaded.line << ": " << loaded.message;
  }
  if (options.capture) machine::RequestCapture(capture_.Path());
  for (const machine::BootRecord& record : machine::BootMachine()) {
    // A service that did not start is no failure here; the test decides through NotStarted().
    if (record.Result.Outcome != machine::StartOutcome::Started)
      notStarted_.push_back(machine::Narrow(record.Service) + ": " + record.Result.Message);
  }
  up_ = true;
  ntctl::ClockSettings settings;
  settings.mode = ntctl::ClockMode::Virtual;
  ntctl::ConfigureClock(settings);
}

BootedMachine::~BootedMachine() {
  // A test that called Shutdown itself already has the list of leftovers.
  if (!up_) return;
  const std::vector<std::string> left = Shutdown();
  EXPECT_TRUE(left.empty()) << "left over: " << ::testing::PrintToString(left);
}

void BootedMachine::Run(std::int64_t duration) { ntctl::AdvanceClock(duration); }

sim::network::Exchange& BootedMachine::Exchange() {
  sim::network::Exchange* exchange = machine::SimulatedExchange();
  if (exchange == nullptr) throw std::logic_error("the machine has no simulated world");
  return *exchange;
}

sim::network::LinePort& BootedMachine::Line(ULONG number) {
  sim::network::LinePort* port = machine::SimulatedLinePort(number);
  if (port == nullptr) throw std::logic_error("the machine has no line " + std::to_string(number));
  return *port;
}

std::vector<std::string> BootedMachine::Shutdown() {
  // Cleared first, so that the destructor cannot shut the machine down a second time.
  up_ = false;
  std::vector<std::string> left = machine::ShutdownMachine();
  ntctl::ConfigureClock(ntctl::ClockSettings{});
  return left;
}

// `values` must be whole lines, each with its own line end. The closing empty line lets further
// entries be appended directly.
std::string LineEntries(ULONG number, const std::vector<std::string>& numbers, const std::string& values) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Lines\\" + std::to_string(number) + "]\r\n" +
         "\"Numbers\"=" + MultiSzValue(numbers) + "\r\n" + values + "\r\n";
}

// Number and script go between the quotes as they are, so a quote or backslash must come already
// escaped.
std::string FarEndEntry(const std::string& number, const std::string& script) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\FarEnds]\r\n\"" + number + "\"=\"" + script + "\"\r\n\r\n";
}

}  // namespace testsupport
