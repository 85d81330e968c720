// The words of a far end's configuration text: separated by blanks, their
// letters compared without case.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/scheduler.h"

namespace sim::network {

std::vector<std::string_view> Words(std::string_view text);
bool SameWord(std::string_view a, std::string_view b);
// Digits only, from `low` to `high`; none otherwise.
std::optional<long> WordNumber(std::string_view word, long low, long high);
// The answer delay of a far end: 1 to 3600000 milliseconds.
std::optional<SimTime> WordMilliseconds(std::string_view word);

}  // namespace sim::network
