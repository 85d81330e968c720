/*
 * Turns octets into a Q931Message and back. Decoding reads the header first, then the elements,
 * and replaces codeset shifts by a codeset stored with each element; encoding writes the shifts
 * anew. A bad header gives an error without a message, while an element that overruns the end
 * still gives the message read so far, so that it can be answered.
 */
#include "q931_message.h"

#include <array>
#include <utility>

#include "octet_reader.h"
#include "octet_writer.h"

namespace sim::network {
namespace {

constexpr std::uint8_t ESCAPE_TYPE = 0x00;
// Set in a shift octet, it limits the shift to the next element: 9E selects codeset 6 once, 95
// selects codeset 5 until another locking shift.
constexpr std::uint8_t NON_LOCKING = 0x08;

struct TypeName {
  std::uint16_t type;
  std::string_view name;
};

constexpr std::array<TypeName, 26> TYPE_NAMES{{
    {MT_ALERTING, "ALERTING"},
    {MT_CALL_PROCEEDING, "CALL PROCEEDING"},
    {MT_PROGRESS, "PROGRESS"},
    {MT_SETUP, "SETUP"},
    {MT_CONNECT, "CONNECT"},
    {MT_SETUP_ACKNOWLEDGE, "SETUP ACKNOWLEDGE"},
    {MT_CONNECT_ACKNOWLEDGE, "CONNECT ACKNOWLEDGE"},
    {MT_USER_INFORMATION, "USER INFORMATION"},
    {MT_SUSPEND_REJECT, "SUSPEND REJECT"},
    {MT_RESUME_REJECT, "RESUME REJECT"},
    {MT_SUSPEND, "SUSPEND"},
    {MT_RESUME, "RESUME"},
    {MT_SUSPEND_ACKNOWLEDGE, "SUSPEND ACKNOWLEDGE"},
    {MT_RESUME_ACKNOWLEDGE, "RESUME ACKNOWLEDGE"},
    {MT_DISCONNECT, "DISCONNECT"},
    {MT_RESTART, "RESTART"},
    {MT_RELEASE, "RELEASE"},
    {MT_RESTART_ACKNOWLEDGE, "RESTART ACKNOWLEDGE"},
    {MT_RELEASE_COMPLETE, "RELEASE COMPLETE"},
    {MT_SEGMENT, "SEGMENT"},
    {MT_FACILITY, "FACILITY"},
    {MT_NOTIFY, "NOTIFY"},
    {MT_STATUS_ENQUIRY, "STATUS ENQUIRY"},
    {MT_CONGESTION_CONTROL, "CONGESTION CONTROL"},
    {MT_INFORMATION, "INFORMATION"},
    {MT_STATUS, "STATUS"},
}};

}  // namespace

// Returns the first match or null. The pointer goes into elements, so adding an element may
// invalidate it.
const InformationElement* Q931Message::Find(std::uint8_t id, std::uint8_t codeset) const {
  for (const auto& element : elements)
    if (element.id == id && element.codeset == codeset) return &element;
  return nullptr;
}

Q931Message& Q931Message::Add(std::uint8_t id, std::vector<std::uint8_t> contents, std::uint8_t codeset) {
  elements.push_back({codeset, id, std::move(contents)});
  return *this;
}

// The octet must have bit 8 set, or a decoder would take what follows as its length.
Q931Message& Q931Message::AddSingle(std::uint8_t octet) {
  elements.push_back({0, octet, {}});
  return *this;
}

Q931Decoded DecodeQ931(std::span<const std::uint8_t> bytes) {
  OctetReader in(bytes);
  Q931Message message;
  message.pd = in.U8();
  std::uint8_t crOctet = in.U8();
  if (in.Failed()) return {std::nullopt, Q931Error::TooShort, std::nullopt};
  message.crLength = crOctet & 0x0F;
  // Up to two reference octets are decoded; whether the line allows that length is for the caller
  // to judge.
  if ((crOctet & 0xF0) != 0 || message.crLength > 2) return {std::nullopt, Q931Error::CallReferenceTooLong, std::nullopt};
  if (message.crLength > 0) {
    std::uint8_t first = in.U8();
    message.crFlag = (first & 0x80) != 0;
    message.crValue = first & 0x7F;
    // The flag is only in the first octet, so 81 02 is value 0x102 with the flag set.
    if (message.crLength == 2) message.crValue = static_cast<std::uint16_t>(message.crValue << 8 | in.U8());
  }
  std::uint8_t type = in.U8();
  // 00 F7 becomes 0x1F7, which cannot collide with a plain type.
  if (type == ESCAPE_TYPE) message.type = static_cast<std::uint16_t>(0x100 | in.U8());
  else message.type = type;
  if (in.Failed()) return {std::nullopt, Q931Error::TooShort, std::nullopt};
  // Looks at the first type octet only, so the F7 after an escape passes. It comes after the
  // length check, so a cut-off message counts as too short.
  if (type & 0x80) return {std::nullopt, Q931Error::BadMessageType, std::nullopt};

  std::uint8_t lockedCodeset = 0;
  std::optional<std::uint8_t> nextCodeset;
  while (!in.AtEnd()) {
    std::uint8_t id = in.U8();
    std::uint8_t codeset = nextCodeset.value_or(lockedCodeset);
    // Used up by this octet, whatever it is; the locked codeset applies again afterwards.
    nextCodeset.reset();
    if ((id & 0xF0) == IE_SHIFT) {
      if (id & NON_LOCKING) nextCodeset = id & 0x07;
      else lockedCodeset = id & 0x07;
      // Shifts are not kept as elements, so a locking shift comes back from EncodeQ931 as a
      // non-locking one before each element concerned.
      continue;
    }
    if (id & 0x80) {
      message.elements.push_back({codeset, id, {}});
      continue;
    }
    std::uint8_t length = in.U8();
    auto contents = in.Bytes(length);
    // The elements before the overrun are kept, the broken one is left out, and its identifier is
    // returned beside Error None. Callers must therefore look at that identifier too.
    if (in.Failed()) return {std::move(message), Q931Error::None, id};
    message.elements.push_back({codeset, id, {contents.begin(), contents.end()}});
  }
  return {std::move(message), Q931Error::None, std::nullopt};
}

std::vector<std::uint8_t> EncodeQ931(const Q931Message& message) {
  OctetWriter out;
  out.U8(message.pd);
  out.U8(message.crLength);
  if (message.crLength == 1) {
    // One octet leaves seven bits for the value; higher bits are cut off.
    out.U8(static_cast<std::uint8_t>((message.crFlag ? 0x80 : 0) | (message.crValue & 0x7F)));
  } else if (message.crLength == 2) {
    out.U8(static_cast<std::uint8_t>((message.crFlag ? 0x80 : 0) | ((message.crValue >> 8) & 0x7F)));
    out.U8(static_cast<std::uint8_t>(message.crValue & 0xFF));
  }
  // The reverse of the decoder's 0x100: only the low octet follows the escape.
  if (message.type > 0xFF) {
    out.U8(ESCAPE_TYPE);
    out.U8(static_cast<std::uint8_t>(message.type & 0xFF));
  } else {
    out.U8(static_cast<std::uint8_t>(message.type));
  }
  for (const auto& element : message.elements) {
    // Elements of other codesets each get a shift of their own, so the
    // encoder never has to know the order a codeset's elements need.
    if (element.codeset != 0) out.U8(static_cast<std::uint8_t>(IE_SHIFT | NON_LOCKING | element.codeset));
    out.U8(element.id);
    if (element.SingleOctet()) continue;
    // The length is a single octet, so contents must not exceed 255 octets.
    out.U8(static_cast<std::uint8_t>(element.contents.size()));
    out.Bytes(element.contents);
  }
  return out.Take();
}

std::string_view MessageTypeName(std::uint16_t type) {
  for (const auto& entry : TYPE_NAMES)
    if (entry.type == type) return entry.name;
  // Reached by the escaped management type too, which has no entry in the table.
  return "unknown message";
}

// Discriminator and reference length keep the defaults of Q931Message; a caller that needs others
// sets them afterwards.
Q931Message MakeMessage(std::uint16_t type, std::uint16_t crValue, bool crFlag) {
  Q931Message message;
  message.crValue = crValue;
  message.crFlag = crFlag;
  message.type = type;
  return message;
}

}  // namespace sim::network
