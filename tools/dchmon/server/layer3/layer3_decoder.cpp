#include "layer3_decoder.h"

#include <array>
#include <cstdio>
#include <optional>

#include "element_dispatch.h"
#include "lines/element.h"
#include "message_names.h"
#include "single_octet_element.h"

namespace dchmon {
namespace {

constexpr std::uint8_t PD_Q931 = 0x08;
constexpr std::uint8_t PD_L3_MANAGER = 0x0B;
constexpr std::uint8_t PD_CORNET_T = 0x0C;
constexpr std::uint8_t PD_1TR6_N0 = 0x40;
constexpr std::uint8_t PD_1TR6_N1 = 0x41;
constexpr std::uint8_t MESSAGE_TYPE_ESCAPE = 0x00;
constexpr char Separator[] = "------------------------------------------------------------";
constexpr const char* NOT_KNOWN = "???";

enum class Family { Q931, L3Manager, CorNetT, N0, N1, Other };

Family FamilyOf(std::optional<std::uint8_t> discriminator) {
  if (!discriminator) return Family::Other;
  switch (*discriminator) {
    case PD_Q931:
      return Family::Q931;
    case PD_L3_MANAGER:
      return Family::L3Manager;
    case PD_CORNET_T:
      return Family::CorNetT;
    case PD_1TR6_N0:
      return Family::N0;
    case PD_1TR6_N1:
      return Family::N1;
    default:
      return Family::Other;
  }
}

const char* FamilyText(Family family) {
  switch (family) {
    case Family::Q931:
      return "Q.931";
    case Family::L3Manager:
      return "L3 MANAGER";
    case Family::CorNetT:
      return "CorNet-T";
    case Family::N0:
      return "N0 (1TR6)";
    case Family::N1:
      return "N1 (1TR6)";
    default:
      return NOT_KNOWN;
  }
}

const char* MessageName(Family family, std::uint8_t type) {
  switch (family) {
    case Family::Q931:
    case Family::CorNetT:
      return Q931MessageName(type);
    case Family::L3Manager:
      return L3ManagerMessageName(type);
    case Family::N0:
      return N0MessageName(type);
    case Family::N1:
      return N1MessageName(type);
    default:
      return NOT_KNOWN;
  }
}

const char* DirectionText(std::uint8_t direction) {
  if (direction == 0) return "U=>N";
  if (direction == 1) return "U<=N";
  return NOT_KNOWN;
}

struct MessageHeader {
  std::array<char, 16> callReference{};
  const char* origin = NOT_KNOWN;
  const char* name = NOT_KNOWN;
  std::size_t elementsStart = 0;  // the message's length when unknown
};

// Call reference, message type and where the elements start; a column the
// message is too short for shows "???".
MessageHeader ReadHeader(ByteView message, Family family) {
  MessageHeader header;
  std::snprintf(header.callReference.data(), header.callReference.size(), "%s", NOT_KNOWN);
  // Set before the early returns: a header without its type octet leaves WalkElements nothing to
  // walk.
  header.elementsStart = message.Size();
  const auto length = message.At(1);
  if (!length) return header;
  const auto first = message.At(2);
  if (first) header.origin = (*first & 0x80) != 0 ? "Dest" : "Orig";
  std::size_t typeOffset = 0;
  switch (*length) {
    // With length 0 the octet at offset 2 is the message type itself, so the origin just read from
    // its top bit is cleared.
    case 0:
      std::snprintf(header.callReference.data(), header.callReference.size(), "dmy");
      header.origin = "";
      typeOffset = 2;
      break;
    case 1:
      if (first) {
        const unsigned value = *first & 0x7F;
        // Zero is the global reference in Q.931 and CorNet-T only; 1TR6 prints it as the number 0.
        const bool global = value == 0 && (family == Family::Q931 || family == Family::CorNetT);
        std::snprintf(header.callReference.data(), header.callReference.size(), global ? "globl" : "%2u   ", value);
      }
      typeOffset = 3;
      break;
    case 2:
      if (first && message.At(3)) {
        // 81 02 loses the flag bit and gives 1 * 256 + 2 = 258.
        std::snprintf(header.callReference.data(), header.callReference.size(), "%2u   ",
                      (*first & 0x7Fu) * 256 + *message.At(3));
      }
      typeOffset = 4;
      break;
    default:
      std::snprintf(header.callReference.data(), header.callReference.size(), "L:%3d", *length & 0x0F);
      header.origin = NOT_KNOWN;
      // Length 3 puts the type at offset 5, after discriminator, length octet and three reference
      // octets.
      typeOffset = *length + 2u;
      break;
  }
  const auto type = message.At(typeOffset);
  if (!type) return header;
  header.elementsStart = typeOffset + 1;
  // CorNet-T shares the Q.931 names but not this escape. In 08 01 81 00 F7 the name comes from F7
  // and elements start at offset 5; if the message ends after 00, the start lies past its end and
  // the walk does nothing.
  if (family == Family::Q931 && *type == MESSAGE_TYPE_ESCAPE) {
    const auto escaped = message.At(typeOffset + 1);
    header.name = escaped ? EscapeMessageName(*escaped) : NOT_KNOWN;
    header.elementsStart = typeOffset + 2;
  } else {
    header.name = MessageName(family, *type);
  }
  return header;
}

// codeset and resetFlag carry a shift from DecodeSingleOctetIe to the elements after it. A
// single-octet element skips the reset below, so a non-locking shift lasts until one
// variable-length element has used it; a locking one keeps the reset off.
void WalkElements(DecoderContext& context, ByteView message, std::size_t start, Family family) {
  std::uint8_t codeset = 0;
  bool resetFlag = true;
  std::size_t position = start;
  while (position < message.Size()) {
    const std::uint8_t first = *message.At(position);
    if ((first & 0x80) != 0) {
      DecodeSingleOctetIe(context, first, codeset, resetFlag);
      ++position;
      continue;
    }
    const Element element(message.From(position));
    if (family == Family::Q931 || family == Family::CorNetT) {
      DecodeQ931Ie(context, element, codeset);
    } else if (family == Family::N0 || family == Family::N1) {
      Decode1tr6Ie(context, element, codeset);
    }
    if (resetFlag) codeset = 0;
    // Families without element decoders still step over the element here. The loop makes progress
    // only if End() is at least 1.
    position += element.End();
  }
}

}  // namespace

void DecodeLayer3(DecoderContext& context, ByteView message, std::uint8_t detail, std::uint8_t direction,
                  std::uint8_t line) {
  // The element decoders get the detail through the context alone, so it is set before the walk.
  context.detail = detail;
  const Family family = FamilyOf(message.At(0));
  const MessageHeader header = ReadHeader(message, family);
  if (detail != DETAIL_SUMMARY) context.Print("%s", Separator);
  context.Print("L%1d   %-11s  %-19s  %4s Crn = %-5s %.4s", line, FamilyText(family), header.name,
                DirectionText(direction), header.callReference.data(), header.origin);
  if (detail == DETAIL_COMPLETE || detail == DETAIL_EXTENDED) WalkElements(context, message, header.elementsStart, family);
}

}  // namespace dchmon
