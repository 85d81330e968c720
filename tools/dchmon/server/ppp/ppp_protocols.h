// The protocols a PPP frame may carry, and the option names of the control
// protocols that have them.
#pragma once

#include <cstdint>
#include <span>

namespace dchmon {

struct PppProtocol {
  std::uint16_t protocol;
  const char* name;
  bool control;
  // Option names by type; a type beyond the table gives `beyondTable`.
  std::span<const char* const> optionNames;
  const char* beyondTable;
};

// The row of the protocol; an unknown protocol gives "?????", no control.
const PppProtocol& FindPppProtocol(std::uint16_t protocol);
// "?????" for a frame too short to hold its protocol field.
const PppProtocol& UnknownPppProtocol();

// Code 1 to 15 of a control packet; "????????" for any other.
const char* PppCodeName(unsigned code);

}  // namespace dchmon
