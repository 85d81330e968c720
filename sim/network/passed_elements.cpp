/*
 * Copies chosen elements out of one message and adds them to another. The reading functions return
 * lists that are empty when nothing matches, and the adding functions then change nothing. Both
 * kinds of addition go through one insertion rule, so elements land in identifier order whatever
 * the order of the list.
 */
#include "passed_elements.h"

#include <algorithm>
#include <array>
#include <utility>

#include "q931_elements.h"

namespace sim::network {
namespace {

constexpr std::array<std::uint8_t, 5> PASSED_IN_SETUP{IE_CALLING_PARTY_SUBADDRESS, IE_CALLED_PARTY_SUBADDRESS,
                                                      IE_LOW_LAYER_COMPATIBILITY, IE_HIGH_LAYER_COMPATIBILITY,
                                                      IE_USER_USER};

}  // namespace

PassedElements PassedInSetup(const Q931Message& setup) {
  PassedElements passed;
  for (const auto& element : setup.elements) {
    if (element.codeset == 0 &&
        std::find(PASSED_IN_SETUP.begin(), PASSED_IN_SETUP.end(), element.id) != PASSED_IN_SETUP.end())
      passed.push_back(element);
  }
  return passed;
}

PassedElements UserUserOf(const Q931Message* message) {
  if (message == nullptr) return {};
  if (const InformationElement* element = message->Find(IE_USER_USER)) return {*element};
  return {};
}

std::vector<std::uint8_t> ProgressDescriptionsOf(const Q931Message& message) {
  std::vector<std::uint8_t> descriptions;
  // The mask drops the extension bit, so a second octet of 0x88 gives description 8; shorter
  // contents are skipped.
  for (const auto& element : message.elements)
    if (element.codeset == 0 && element.id == IE_PROGRESS_INDICATOR && element.contents.size() >= 2)
      descriptions.push_back(element.contents[1] & 0x7F);
  return descriptions;
}

void AddInOrder(Q931Message& message, InformationElement element) {
  // Equal identifiers do not stop the search, so repeated elements keep the order they were added
  // in. Adding 0x1E to 0x04, 0x18, 0x70 puts it before 0x70. Single-octet elements never mark the
  // place.
  auto after = std::find_if(message.elements.begin(), message.elements.end(), [&](const InformationElement& e) {
    return !e.SingleOctet() && (e.codeset != 0 || e.id > element.id);
  });
  message.elements.insert(after, std::move(element));
}

void AddInOrder(Q931Message& message, const PassedElements& elements) {
  for (const auto& element : elements) AddInOrder(message, element);
}

void AddProgress(Q931Message& message, const std::vector<std::uint8_t>& descriptions) {
  for (std::uint8_t description : descriptions)
    AddInOrder(message, {0, IE_PROGRESS_INDICATOR, EncodeProgressIndicator(LOCATION_REMOTE_PUBLIC_NETWORK, description)});
}

}  // namespace sim::network
