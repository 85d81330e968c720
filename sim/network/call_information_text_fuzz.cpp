// Call information texts from a configuration: any bytes are read or refused, and a refusal changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "call_information_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::network::CallInformation information;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!sim::network::ReadCallInformation(text, information).empty() && !(information == sim::network::CallInformation{}))
    __builtin_trap();
  return 0;
}
