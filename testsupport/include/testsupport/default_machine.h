// The machine of config/default.reg, booted for a benchmark with the real
// modules: one whose configuration is refused or whose services do not all
// start would time something else, so that stops the process.
#pragma once

#include <string>

#include "host/host_run.h"
#include "machine/machine.h"
#include "machine/text_conversion.h"
#include "ntctl/fatal.h"

namespace testsupport {

// `who` names the caller in the message that stops the process.
inline void BootDefaultMachine(const char* who) {
  const std::string config = host::DefaultConfigFile();
  const registry::LoadResult loaded = machine::LoadMachineConfiguration(config);
  if (!loaded.ok) ntctl::Fatal("%s: %s:%d: %s", who, config.c_str(), loaded.line, loaded.message.c_str());
  for (const machine::BootRecord& record : machine::BootMachine()) {
    if (record.Result.Outcome != machine::StartOutcome::Started) {
      ntctl::Fatal("%s: service %s did not start: %s", who, machine::Narrow(record.Service).c_str(),
                   record.Result.Message.c_str());
    }
  }
}

}  // namespace testsupport
