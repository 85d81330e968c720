// The network misbehaving on a test's word, so that a terminal's answers to
// protocol errors can be shown. Each misbehaviour is armed once on a line's
// call control and meets the next message of its type that the network
// sends (IgnoreSetup: the next SETUP a terminal sends); the bytes still
// come from the network's own codec.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "q931_codes.h"
#include "q931_message.h"

namespace sim::network {

enum class Misbehaviour : std::uint8_t {
  IgnoreSetup,              // the terminal's SETUP gets no answer at all
  NoChannelIdentification,  // the message goes without its channel identification
  AnyChannel,               // its channel identification names any channel (selection 3)
  UnknownCallReference,     // it goes out on a call reference no call uses
  ConnectInWrongState,      // a CONNECT on the same call follows it
  UnknownMandatoryElement,  // it carries an element the receiver must understand and nobody knows
  ElementTooLong,           // `element` is one octet longer than that element may be
  ElementTooShort,          // `element` is one octet shorter than that element must be
};

std::string_view MisbehaviourName(Misbehaviour what);

struct ArmedMisbehaviour {
  Misbehaviour what = Misbehaviour::IgnoreSetup;
  std::uint16_t messageType = MT_SETUP;
  // The element made too long or too short; a message without it is let pass.
  std::uint8_t element = 0;
};

// The element every message may carry that no receiver knows and that asks to be understood.
constexpr std::uint8_t IE_UNKNOWN_MANDATORY = 0x0B;

// Whether `armed` meets `message` on its way to the terminal.
bool Meets(const ArmedMisbehaviour& armed, const Q931Message& message);

// What goes to the terminal in place of `message`; `unusedReference` is a
// call reference no call of the line uses.
std::vector<Q931Message> Misbehave(const ArmedMisbehaviour& armed, Q931Message message, std::uint16_t unusedReference);

// The contents lengths the network holds an element to on a basic access; nullopt for an element it has no bounds for.
struct ElementBounds {
  std::uint8_t shortest;
  std::uint8_t longest;
};
const ElementBounds* BoundsOf(std::uint8_t element);

}  // namespace sim::network
