// What the exchange carries from one half of a call to the other as it
// came: the compatibility, subaddress and user-user elements of a SETUP,
// the user-user element of CONNECT and of the clearing messages, and the
// descriptions of progress indicators.
#pragma once

#include <cstdint>
#include <vector>

#include "q931_message.h"

namespace sim::network {

using PassedElements = std::vector<InformationElement>;

// A SETUP's LLC, HLC, calling and called subaddresses and user-user element, byte for byte.
PassedElements PassedInSetup(const Q931Message& setup);
// The user-user element of a message; none for a message without one.
PassedElements UserUserOf(const Q931Message* message);
// The descriptions of a message's progress indicators, in order.
std::vector<std::uint8_t> ProgressDescriptionsOf(const Q931Message& message);

// Adds `element` where codeset 0 keeps its elements in ascending order.
void AddInOrder(Q931Message& message, InformationElement element);
void AddInOrder(Q931Message& message, const PassedElements& elements);
// A progress indicator of the network beyond this line for each description.
void AddProgress(Q931Message& message, const std::vector<std::uint8_t>& descriptions);

}  // namespace sim::network
