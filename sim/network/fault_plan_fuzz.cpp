// Fault texts from a configuration: any bytes are read or refused, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fault_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::network::LineFaults faults;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (sim::network::ReadFault(text, faults).empty() && faults.dChannel.size() + faults.bChannel.size() > 1) __builtin_trap();
  return 0;
}
