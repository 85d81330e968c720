// The tokenizer on any line: never more than 5 tokens, none empty, none
// holding a separator.
#include <cstdint>
#include <string_view>

#include "commands/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto tokens = debugmon::Tokenize(line);
  if (tokens.size() > debugmon::kMaxTokens) __builtin_trap();
  for (const auto& token : tokens) {
    if (token.empty() || token.find_first_of(" ,\t\n") != std::string::npos) __builtin_trap();
    debugmon::CommandNumber(token);
    if (debugmon::CommandLevel(token) > 10) __builtin_trap();
  }
  return 0;
}
