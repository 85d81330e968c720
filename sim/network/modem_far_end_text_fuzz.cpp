// Modem far ends from a configuration: any bytes are read or refused, and a refusal changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem_far_end_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::network::ModemFarEndConfig config;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!sim::network::ReadModemFarEnd(text, config).empty() && !(config == sim::network::ModemFarEndConfig{}))
    __builtin_trap();
  return 0;
}
