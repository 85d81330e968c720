// The simulation's line and far-end keys as a configuration file writes
// them: any text is read or refused with std::invalid_argument, nothing else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "far_end_registry.h"
#include "line_registry.h"
#include "ntctl/machine_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ntctl::ClearMachineRegistry();
  const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Lines\\1]\n" +
                           std::string(reinterpret_cast<const char*>(data), size) + "\n";
  if (!ntctl::LoadMachineRegistry(text).ok) return 0;
  try {
    sim::line::ReadLinePlacement();
  } catch (const std::invalid_argument&) {
  }
  try {
    sim::line::ReadFarEndPlacement();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
