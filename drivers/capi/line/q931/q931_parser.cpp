/*
 * Turns the octets of one received message into header values, flags and element slots of an
 * L3Descriptor. L3ParseMessage screens the message and picks the protocol variant, L3ParseQ931
 * reads the header, and ElementWalk goes through the elements after it, mapping each identifier
 * through the table of the codeset in force. Contents are not copied: a filled slot points into
 * the message, which must outlive every use of the slots. Odd elements only set flag bits; a bad
 * header or a length past the end stops the reading.
 */
#include "q931_parser.h"

#include <cstring>
#include <optional>

#include "adapter_record.h"
#include "dl_message.h"
#include "l3_call_record.h"
#include "l3_variant.h"

namespace {

constexpr UCHAR kSingleOctetBit = 0x80;
constexpr UCHAR kShiftMask = 0xF0;
constexpr UCHAR kShift = 0x90;
constexpr UCHAR kNonLockingBit = 0x08;
constexpr UCHAR kSendingComplete = 0xA1;
constexpr UCHAR kSkippedIdentifier = 0x7F;
// Unknown codeset 0 identifiers up to this one get the stricter flag: 0x0F sets
// L3_FLAG_UNRECOGNISED_REQUIRED, 0x40 only L3_FLAG_UNRECOGNISED.
constexpr UCHAR kComprehensionRequiredLast = 0x0F;

struct SlotOf {
  UCHAR identifier;
  L3IeSlot slot;
};

constexpr SlotOf kCodeset0[] = {
    {0x04, SLOT_BEARER_CAPABILITY},
    {0x08, SLOT_CAUSE},
    {0x14, SLOT_CALL_STATE},
    {0x18, SLOT_CHANNEL_IDENTIFICATION},
    {0x1C, SLOT_FACILITY},
    {0x1E, SLOT_PROGRESS_INDICATOR},
    {0x20, SLOT_NETWORK_SPECIFIC_FACILITIES},
    {0x28, SLOT_DISPLAY},
    {0x29, SLOT_DATE_TIME},
    {0x2C, SLOT_KEYPAD_FACILITY},
    {0x32, SLOT_INFORMATION_REQUEST},
    {0x34, SLOT_SIGNAL},
    {0x3A, SLOT_SPID},
    {0x3B, SLOT_ENDPOINT_IDENTIFIER},
    {0x4C, SLOT_CONNECTED_NUMBER},
    {0x4D, SLOT_CONNECTED_SUBADDRESS},
    {0x6C, SLOT_CALLING_NUMBER},
    {0x6D, SLOT_CALLING_SUBADDRESS},
    {0x70, SLOT_CALLED_NUMBER},
    {0x71, SLOT_CALLED_SUBADDRESS},
    {0x79, SLOT_RESTART_INDICATOR},
    {0x7C, SLOT_LOW_LAYER_COMPATIBILITY},
    {0x7D, SLOT_HIGH_LAYER_COMPATIBILITY},
    {0x7E, SLOT_USER_USER},
};

// 0x7C and 0x7D share their slots with 0x4C and 0x4D of codeset 0, so readers of the descriptor
// find a connected number in one place whichever way it was sent.
constexpr SlotOf kCodeset5[] = {
    {0x1A, SLOT_CODESET5_1A},
    {0x7C, SLOT_CONNECTED_NUMBER},
    {0x7D, SLOT_CONNECTED_SUBADDRESS},
};

constexpr SlotOf kCodeset6[] = {
    {0x01, SLOT_CODESET6_01},
    {0x26, SLOT_CODESET6_ENDPOINT},
    {0x7A, SLOT_MANAGEMENT_INFORMATION},
};

template <std::size_t N>
std::optional<L3IeSlot> Find(const SlotOf (&table)[N], UCHAR identifier) {
  for (const SlotOf& entry : table) {
    if (entry.identifier == identifier) return entry.slot;
  }
  return std::nullopt;
}

// The walk over the elements, with the codeset in force and a non-locking
// shift that applies to the next element only.
class ElementWalk {
 public:
  // The span covers the whole message, header included, so positions count from its first octet.
  // Descriptor and variant are held by reference and must outlive the walk.
  ElementWalk(L3Descriptor& descriptor, std::span<const UCHAR> octets, const L3Variant& variant)
      : d_(descriptor), octets_(octets), variant_(variant) {}

  // Inside the loop position is below the size, so the remaining length never wraps. With 12
  // octets and an element at 8 that claims 5, only 12 - 8 - 2 = 2 are left, so the walk stops
  // there and keeps the slots already filled.
  void Run(std::size_t position) {
    while (position < octets_.size()) {
      const UCHAR octet = octets_[position];
      if ((octet & kSingleOctetBit) != 0) {
        SingleOctet(octet);
        ++position;
        continue;
      }
      // Identifier, length octet, contents: all within the message, or the
      // walk ends there and the element fills nothing.
      if (octets_.size() - position < 2 || octets_.size() - position - 2 < octets_[position + 1]) {
        d_.flags |= L3_FLAG_OPTIONAL_CONTENTS;
        return;
      }
      const UCHAR length = octets_[position + 1];
      Variable(octet, length, &octets_[position + 2]);
      position += 2 + length;
    }
  }

 private:
  UCHAR Codeset() const { return nextOnly_.value_or(locked_); }

  void SingleOctet(UCHAR octet) {
    if ((octet & kShiftMask) == kShift) {
      // The low three bits are the codeset and bit 0x08 the kind of shift: 0x95 locks codeset 5,
      // 0x9D uses it for one element.
      const UCHAR codeset = octet & 0x07;
      if ((octet & kNonLockingBit) == 0) {
        locked_ = codeset;
        nextOnly_.reset();
      } else if (codeset >= 1 && codeset <= 4) {
        // The shift is flagged but has no effect, so the next element keeps the codeset it would
        // have had: in 0x99 0x70, the 0x70 is still the called number.
        d_.flags |= L3_FLAG_OPTIONAL_CONTENTS;
      } else {
        nextOnly_ = codeset;
      }
      return;
    }
    // The codeset counts here too: 0x9E 0xA1 puts the octet in codeset 6, where it is flagged as
    // unrecognised.
    if (octet == kSendingComplete && Codeset() == 0) {
      d_.sendingComplete = 1;
    } else {
      d_.flags |= L3_FLAG_UNRECOGNISED;
    }
    // A single octet element uses up a pending non-locking shift; the shifts themselves have
    // returned above.
    nextOnly_.reset();
  }

  void Variable(UCHAR identifier, UCHAR length, const UCHAR* contents) {
    // Must be read before the reset, which would lose a shift meant for this very element.
    const UCHAR codeset = Codeset();
    nextOnly_.reset();
    std::optional<L3IeSlot> slot;
    switch (codeset) {
      case 0:
        if (identifier == kSkippedIdentifier) return;
        slot = Find(kCodeset0, identifier);
        if (!slot) {
          d_.flags |= identifier <= kComprehensionRequiredLast ? L3_FLAG_UNRECOGNISED_REQUIRED : L3_FLAG_UNRECOGNISED;
          return;
        }
        break;
      case 5:
        slot = Find(kCodeset5, identifier);
        break;
      case 6:
        slot = Find(kCodeset6, identifier);
        // Variants without this rule pass over an unknown codeset 6 element with no flag at all.
        if (!slot && !variant_.flagsUnknownCodeset6) return;
        break;
      // Codesets 1 to 4, reached by a locking shift, and 7 have no table, so their elements are
      // flagged and skipped.
      default:
        break;
    }
    if (!slot) {
      d_.flags |= L3_FLAG_UNRECOGNISED;
      return;
    }
    Store(Occurrence(*slot), identifier, length, contents);
  }

  // Bearer capabilities fill three slots in turn; only the first channel
  // identification counts.
  std::optional<L3IeSlot> Occurrence(L3IeSlot slot) {
    if (slot == SLOT_BEARER_CAPABILITY) {
      // Relies on the three bearer slots being consecutive in L3IeSlot. The count runs 0, 1, 2, 0,
      // so a fourth bearer capability replaces the first.
      return static_cast<L3IeSlot>(SLOT_BEARER_CAPABILITY + bearerCount_++ % 3);
    }
    // A nonzero identifier marks a slot as filled. Other repeated elements overwrite their slot,
    // so there the last one counts.
    if (slot == SLOT_CHANNEL_IDENTIFICATION && d_.ies[slot].identifier != 0) return std::nullopt;
    return slot;
  }

  void Store(std::optional<L3IeSlot> slot, UCHAR identifier, UCHAR length, const UCHAR* contents) {
    if (!slot) return;
    IeSlot& target = d_.ies[*slot];
    target.identifier = identifier;
    target.length = length;
    target.contents = contents;
  }

  L3Descriptor& d_;
  std::span<const UCHAR> octets_;
  const L3Variant& variant_;
  UCHAR locked_ = 0;
  std::optional<UCHAR> nextOnly_;
  unsigned bearerCount_ = 0;
};

}  // namespace

void L3ParseQ931(L3Descriptor* descriptor, std::span<const UCHAR> octets, const L3Variant& variant) {
  L3Descriptor& d = *descriptor;
  d.flags = 0;
  d.protocolDiscriminator = d.messageType = d.causeValue = d.bChannel = 0;
  d.callReference = d.callReferenceFlag = d.sendingComplete = 0;
  std::memset(d.ies, 0, sizeof d.ies);
  // Discriminator, reference length, one reference octet and type make four. The limit holds for a
  // dummy reference too, though its header takes three.
  if (octets.size() < 4) {
    d.flags |= L3_FLAG_TOO_SHORT;
    return;
  }
  d.protocolDiscriminator = octets[0];
  std::size_t position = 2;
  // With length 0 the type is at index 2; with length 1 the reference is there and the type at
  // index 3.
  switch (octets[1]) {
    case 0:
      d.flags |= L3_FLAG_DUMMY_CALL_REFERENCE;
      break;
    case 1:
      // The value keeps its flag bit: 0x81 gives callReference 0x81 as well as callReferenceFlag
      // 1.
      d.callReference = octets[2];
      d.callReferenceFlag = octets[2] >= L3_CALL_REFERENCE_FLAG ? 1 : 0;
      position = 3;
      break;
    default:
      d.flags |= L3_FLAG_BAD_CALL_REFERENCE;
      return;
  }
  d.messageType = octets[position++];
  if (d.messageType == Q931_ESCAPE && variant.escapedTypes) {
    // An escape at the very end leaves the header incomplete.
    if (position == octets.size()) {
      d.flags |= L3_FLAG_TOO_SHORT;
      return;
    }
    // The octets 0x00 0xF7 give type 0x1F7, which cannot collide with a one-octet type.
    d.messageType = L3_ESCAPED_TYPE_BASE + octets[position++];
  }
  ElementWalk(d, octets, variant).Run(position);
}

bool L3ParseMessage(const DlMessage* message, const L3CallRecord* call, L3Descriptor* descriptor) {
  // The emptiness test comes first: it guards the read of the first octet and keeps the size
  // computed below from wrapping.
  if (message->end <= message->start || message->data[message->start] != Q931_PROTOCOL_DISCRIMINATOR) {
    return false;
  }
  std::memset(descriptor, 0, sizeof *descriptor);
  descriptor->link = message->instanceId;
  descriptor->controller = call->controller;
  const std::span<const UCHAR> octets(message->data + message->start, message->end - message->start);
  L3ParseQ931(descriptor, octets, L3VariantOf(call->controller->DProtocol));
  // Only header faults drop the message; flags about elements stay in the descriptor for the
  // caller to judge.
  if ((descriptor->flags & (L3_FLAG_TOO_SHORT | L3_FLAG_BAD_CALL_REFERENCE)) != 0) {
    return false;
  }
  descriptor->broadcast = message->broadcast;
  return true;
}
