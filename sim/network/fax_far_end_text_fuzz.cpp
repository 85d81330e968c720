// Fax far ends from a configuration: any bytes are read or refused, and a refusal changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fax_far_end_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::network::FaxFarEndConfig config;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!sim::network::ReadFaxFarEnd(text, config).empty() && !(config == sim::network::FaxFarEndConfig{}))
    __builtin_trap();
  return 0;
}
