/*
 * Turns a message the network is about to send into the faulty one, or the pair, that a test has
 * armed. Meets decides whether the armed misbehaviour applies to a message, and Misbehave then
 * alters its own copy and returns what goes out instead. Meets has to come first: it establishes
 * that the element and its bounds exist, and Misbehave uses both without looking again.
 */
#include "misbehaviour.h"

#include <algorithm>
#include <array>
#include <utility>

#include "q931_elements.h"

namespace sim::network {
namespace {

struct BoundsRow {
  std::uint8_t element;
  ElementBounds bounds;
};

// Shortest and longest contents, in octets. Each shortest length must be at least 1, since
// ElementTooShort takes one off it.
constexpr std::array<BoundsRow, 9> BOUNDS{{
    {IE_BEARER_CAPABILITY, {2, 11}},
    {IE_CAUSE, {2, 30}},
    {IE_CALL_STATE, {1, 1}},
    {IE_CHANNEL_IDENTIFICATION, {1, 4}},
    {IE_PROGRESS_INDICATOR, {2, 2}},
    {IE_DISPLAY, {1, 32}},
    {IE_CALLING_PARTY_NUMBER, {1, 22}},
    {IE_CALLED_PARTY_NUMBER, {1, 21}},
    {IE_RESTART_INDICATOR, {1, 1}},
}};

// Looks in codeset 0 only, as the same id means something else in another codeset. The pointer
// goes into message.elements and holds only until that list changes.
InformationElement* FindElement(Q931Message& message, std::uint8_t id) {
  for (auto& element : message.elements)
    if (element.codeset == 0 && element.id == id) return &element;
  return nullptr;
}

void Resize(InformationElement& element, std::size_t length) {
  // Growing repeats the last octet, so a digit string stays digits.
  std::uint8_t filler = element.contents.empty() ? 0x80 : element.contents.back();
  element.contents.resize(length, filler);
}

}  // namespace

std::string_view MisbehaviourName(Misbehaviour what) {
  switch (what) {
    case Misbehaviour::IgnoreSetup: return "ignore setup";
    case Misbehaviour::NoChannelIdentification: return "no channel identification";
    case Misbehaviour::AnyChannel: return "any channel";
    case Misbehaviour::UnknownCallReference: return "unknown call reference";
    case Misbehaviour::ConnectInWrongState: return "connect in wrong state";
    case Misbehaviour::UnknownMandatoryElement: return "unknown mandatory element";
    case Misbehaviour::ElementTooLong: return "element too long";
    case Misbehaviour::ElementTooShort: return "element too short";
  }
  return "unknown misbehaviour";
}

const ElementBounds* BoundsOf(std::uint8_t element) {
  for (const auto& row : BOUNDS)
    if (row.element == element) return &row.bounds;
  return nullptr;
}

bool Meets(const ArmedMisbehaviour& armed, const Q931Message& message) {
  // IgnoreSetup concerns a SETUP from a terminal, so it never meets a message going out.
  if (armed.what == Misbehaviour::IgnoreSetup || message.type != armed.messageType) return false;
  switch (armed.what) {
    case Misbehaviour::NoChannelIdentification:
    case Misbehaviour::AnyChannel:
      return message.Find(IE_CHANNEL_IDENTIFICATION) != nullptr;
    case Misbehaviour::ElementTooLong:
    case Misbehaviour::ElementTooShort:
      // A message without the element, or an element without bounds, does not meet the
      // misbehaviour.
      return message.Find(armed.element) != nullptr && BoundsOf(armed.element) != nullptr;
    default:
      return true;
  }
}

std::vector<Q931Message> Misbehave(const ArmedMisbehaviour& armed, Q931Message message,
                                   std::uint16_t unusedReference) {
  switch (armed.what) {
    case Misbehaviour::IgnoreSetup:
      break;
    case Misbehaviour::NoChannelIdentification:
      std::erase_if(message.elements, [](const auto& e) { return e.codeset == 0 && e.id == IE_CHANNEL_IDENTIFICATION; });
      break;
    case Misbehaviour::AnyChannel:
      FindElement(message, IE_CHANNEL_IDENTIFICATION)->contents = EncodeChannelIdentification({false, false, 3});
      break;
    case Misbehaviour::UnknownCallReference:
      message.crValue = unusedReference;
      break;
    case Misbehaviour::ConnectInWrongState: {
      // Built before `message` is moved from, because it takes over the call reference and flag.
      // The CONNECT follows the original message, which goes out unchanged.
      Q931Message connect = MakeMessage(MT_CONNECT, message.crValue, message.crFlag);
      return {std::move(message), std::move(connect)};
    }
    case Misbehaviour::UnknownMandatoryElement: {
      // Elements go in ascending order; this one sorts among the first.
      auto after = std::find_if(message.elements.begin(), message.elements.end(), [](const auto& e) {
        // Single-octet elements are passed over, as they have no place in the ascending order. In
        // a message with bearer capability (0x04) and channel identification (0x18), 0x0B goes
        // between the two; with nothing higher it goes at the end.
        return !e.SingleOctet() && (e.codeset != 0 || e.id > IE_UNKNOWN_MANDATORY);
      });
      message.elements.insert(after, InformationElement{0, IE_UNKNOWN_MANDATORY, {0x80}});
      break;
    }
    case Misbehaviour::ElementTooLong:
      // One past the limit: a cause, allowed 2 to 30 octets, gets 31.
      Resize(*FindElement(message, armed.element), BoundsOf(armed.element)->longest + 1u);
      break;
    case Misbehaviour::ElementTooShort:
      // One below the limit, cut from the end: a cause keeps 1 octet, and a call state, whose
      // shortest is 1, is left empty.
      Resize(*FindElement(message, armed.element), BoundsOf(armed.element)->shortest - 1u);
      break;
  }
  return {std::move(message)};
}

}  // namespace sim::network
