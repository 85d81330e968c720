// Modem far ends from a configuration: any bytes are read or refused, a
// refusal changes nothing, and a number to call is digits only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem_far_end_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::network::ModemFarEndConfig config;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!sim::network::ReadModemFarEnd(text, config).empty()) {
    if (!(config == sim::network::ModemFarEndConfig{})) __builtin_trap();
  } else if (config.calls.size() > 20 ||
             !std::all_of(config.calls.begin(), config.calls.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    __builtin_trap();
  }
  return 0;
}
