// A modem far end as a configuration writes it, words separated by spaces:
//
//   modem PROTOCOL [ROLE] [v42] [LAW] [echo] [answer-after MS] [call NUMBER [call-after MS]]
//
//   PROTOCOL         v21 | v22 | v22bis | v23
//   ROLE             answering or calling: the modem role the far end
//                    takes once a call is connected; answering by default,
//                    calling by default for a far end that places a call
//   v42              V.42 error correction, with fall-back (V.22, V.22bis)
//   LAW              alaw (the default) or ulaw
//   echo             sends back every byte it receives
//   answer-after MS  answers this long after alerting, 1 to 3600000 (500)
//   call NUMBER      places one call to NUMBER (1 to 20 digits) as a
//                    calling modem, besides answering calls to its own number
//   call-after MS    this long after the far end is placed, 1 to 3600000 (2000)
//
// for example "modem v22bis answering v42 echo" or "modem v21 call 4711".
#pragma once

#include <string>
#include <string_view>

#include "modem_far_end.h"

namespace sim::network {

// Whether the text names a modem far end (its first word is "modem").
bool IsModemFarEnd(std::string_view text);

// What is wrong with the text, or an empty string once `config` holds it; a
// faulty text changes nothing.
std::string ReadModemFarEnd(std::string_view text, ModemFarEndConfig& config);

}  // namespace sim::network
