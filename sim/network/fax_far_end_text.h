// A fax far end as a configuration writes it, words separated by spaces:
//
//   fax [ROLE] [send PAGES] [fine] [no-ecm] [rate BPS] [LAW] [ident WORD] [answer-after MS]
//
//   ROLE             answering (the default) or calling: the T.30 role the
//                    far end takes once it has answered the call
//   send PAGES       1 to 20 drawn pages to send (the calling role) or to
//                    be polled for (the answering role); none: it receives
//   fine             sends its pages at 7.7 lines/mm
//   no-ecm           without error correction
//   rate BPS         the fastest page modem: 2400, 4800, 7200, 9600, 12000
//                    or 14400 (the default)
//   LAW              alaw (the default) or ulaw
//   ident WORD       its station id, 1 to 20 printable characters ("FAR END")
//   answer-after MS  answers this long after alerting, 1 to 3600000 (500)
//
// for example "fax answering send 2 no-ecm rate 9600".
#pragma once

#include <string>
#include <string_view>

#include "fax_far_end.h"

namespace sim::network {

// Whether the text names a fax far end (its first word is "fax").
bool IsFaxFarEnd(std::string_view text);

// What is wrong with the text, or an empty string once `config` holds it; a
// faulty text changes nothing.
std::string ReadFaxFarEnd(std::string_view text, FaxFarEndConfig& config);

}  // namespace sim::network
