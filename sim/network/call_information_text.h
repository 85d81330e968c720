// Display texts and charges as a configuration writes them: pairs of a word
// and its argument, separated by spaces (a far end's options, or a line's
// "CallInformation" value):
//
//   charging FORM        dm | fr | n40 | codeset5 | aoc-currency | aoc-units
//   units N              units per interval, 1 to 65535 (1)
//   interval MS          milliseconds, 1 to 3600000 (60000)
//   currency NAME        1 to 10 letters, for aoc-currency (EUR)
//   price H              hundredths of the currency a unit, 1 to 1000000 (12),
//                        for aoc-currency and dm
//   display-alerting TEXT, display-connect TEXT, display-information TEXT,
//   display-disconnect TEXT
//                        one word of 1 to 32 printable characters
//
// for example "charging aoc-units units 2 interval 10000".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "call_information.h"

namespace sim::network {

// One option: nullopt when `option` is none of the words above; otherwise
// what is wrong with its argument, or an empty string once it is taken.
std::optional<std::string> ReadCallInformationOption(std::string_view option, std::string_view argument,
                                                     CallInformation& information);

// A whole text: what is wrong with it, or an empty string; a faulty text changes nothing.
std::string ReadCallInformation(std::string_view text, CallInformation& information);

}  // namespace sim::network
