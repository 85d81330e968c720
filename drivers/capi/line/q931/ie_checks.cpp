/*
 * Judges the elements of a parsed message slot by slot. L3CheckIes walks a table that pairs slots
 * with check functions, turns each Finding into status bits and lets L3IeVerdict fold those into
 * flags for the whole message, from which L3CauseOfFlags picks one cause. The requirement bits
 * must be in the slots before the walk, because they decide whether an absent element counts and
 * which flag an error raises. Status and flags are only ever added to here, so a descriptor
 * carries over what was set earlier.
 */
#include "ie_checks.h"

#include <span>

#include "adapter_record.h"
#include "l3_call_record.h"
#include "l3_variant.h"

namespace {

using Contents = std::span<const UCHAR>;

enum class Finding : UCHAR { Accepted, LengthError, ContentsError };

// What a check gets besides the octets: the variant to read its protocol's exceptions from, and
// the descriptor to leave a decoded value in.
struct CheckContext {
  const L3Variant& variant;
  L3Descriptor& descriptor;
};

bool OneOf(UCHAR value, std::initializer_list<UCHAR> allowed) {
  for (UCHAR candidate : allowed) {
    if (candidate == value) return true;
  }
  return false;
}

// Even an element of length 0 passes.
Finding PresenceOnly(Contents, CheckContext&) { return Finding::Accepted; }

// Sets an upper bound only, so an empty element passes: AtMost<6> takes 0 to 6 octets and refuses
// 7.
template <USHORT Limit>
Finding AtMost(Contents c, CheckContext&) {
  return c.size() <= Limit ? Finding::Accepted : Finding::LengthError;
}

// Takes 2 to 11 octets. The top bit of an octet is its extension bit and is masked off before
// comparing: 80 90 A3 is tested as 00, 10, 23 and accepted.
Finding BearerCapability(Contents c, CheckContext& context) {
  constexpr UCHAR kMultirate = 0x1F;
  constexpr UCHAR kPacketMode = 0x40;
  constexpr UCHAR kCircuit64k = 0x10;
  if (c.size() >= 12 || c.size() < 2) return Finding::LengthError;
  if ((c[1] & 0x1F) == kMultirate) return Finding::ContentsError;
  if (!OneOf(c[0] & 0x7F, {0x00, 0x08, 0x09, 0x10, 0x11, 0x18})) return Finding::ContentsError;
  const UCHAR mode = c[1] & 0x7F;
  // Returns before the later octets are looked at, so 88 C0 FF passes although FF is no listed
  // layer 1 value.
  if (mode == kPacketMode) return Finding::Accepted;
  if (mode != kCircuit64k) return Finding::ContentsError;
  if (c.size() >= 3 && !OneOf(c[2] & 0x7F, {0x21, 0x22, 0x23, 0x25, 0x26, 0x27, 0x28, 0x29, 0x46})) {
    return Finding::ContentsError;
  }
  // With 88 90 21 48, the 48 is refused unless the variant leaves this octet free; E6 passes
  // either way, as it masks to 66.
  if (c.size() >= 4 && !context.variant.bearerOctet6Free && !OneOf(c[3] & 0x7F, {0x66, 0x0F})) {
    return Finding::ContentsError;
  }
  return Finding::Accepted;
}

Finding Cause(Contents c, CheckContext& context) {
  constexpr UCHAR kNoOctet3a = 0x80;
  constexpr UCHAR kLocationNetworkBeyond = 7;
  if (c.size() >= 31 || c.empty()) return Finding::LengthError;
  // A clear top bit means octet 3a follows and moves the value back by one: 80 90 has its value 16
  // at index 1, 00 80 91 has 17 at index 2.
  const bool octet3a = (c[0] & kNoOctet3a) == 0;
  const std::size_t valueAt = octet3a ? 2 : 1;
  // Keeps the read below within the element: 00 80 announces octet 3a, so the value would be at
  // index 2 of two octets.
  if (c.size() <= valueAt) return Finding::LengthError;
  const UCHAR value = c[valueAt] & 0x7F;
  if (!octet3a && value == 0) return Finding::ContentsError;
  if (context.variant.causeLocation7Refused && (c[0] & 0x0F) == kLocationNetworkBeyond) return Finding::ContentsError;
  if ((c[0] & 0x60) != 0 && !context.variant.foreignCodingAccepted) return Finding::ContentsError;
  // Reached only when all tests passed; a refused cause leaves causeValue as it was.
  context.descriptor.causeValue = value;
  return Finding::Accepted;
}

// The octet is compared unmasked, so one with either of its top two bits set is above 25 and
// refused.
Finding CallState(Contents c, CheckContext&) {
  if (c.size() != 1) return Finding::LengthError;
  return c[0] <= 25 ? Finding::Accepted : Finding::ContentsError;
}

// Bit 0x08, exclusive or preferred, is not tested, so 81 and 89 both give channel 1. Selection 0,
// no channel, is accepted and stored as 0.
Finding ChannelIdentification(Contents c, CheckContext& context) {
  constexpr UCHAR kRefused = 0x40 | 0x20 | 0x10 | 0x04;
  constexpr UCHAR kAnyChannel = 3;
  if (c.empty() || c.size() > 4) return Finding::LengthError;
  if ((c[0] & kRefused) != 0) return Finding::ContentsError;
  const UCHAR selection = c[0] & 0x03;
  // Any channel is no answer to which channel the call gets.
  if (selection == kAnyChannel) return Finding::LengthError;
  context.descriptor.bChannel = selection;
  return Finding::Accepted;
}

Finding ProgressIndicator(Contents c, CheckContext& context) {
  if (c.empty() || c.size() > 4) return Finding::LengthError;
  if ((c[0] & 0x10) != 0) return Finding::ContentsError;
  if ((c[0] & 0x20) != 0 && !context.variant.foreignCodingAccepted) return Finding::ContentsError;
  return Finding::Accepted;
}

Finding Display(Contents c, CheckContext&) {
  if (c.empty() || c.size() > 32) return Finding::LengthError;
  return c[0] != 0xFF ? Finding::Accepted : Finding::ContentsError;
}

// The digits start behind the type and plan octet, hence the loop from 1; an empty element or a
// lone first octet passes.
Finding CalledNumber(Contents c, CheckContext&) {
  if (c.size() > 21) return Finding::LengthError;
  for (std::size_t i = 1; i < c.size(); ++i) {
    if (c[i] < '0' || c[i] > '9') return Finding::ContentsError;
  }
  return Finding::Accepted;
}

Finding Codeset5Element1A(Contents c, CheckContext&) {
  if (c.size() < 2 || c.size() > 7) return Finding::LengthError;
  return c[0] == 0xC4 ? Finding::Accepted : Finding::ContentsError;
}

struct SlotCheck {
  L3IeSlot slot;
  Finding (*check)(Contents, CheckContext&);
};

// A slot without a row here gets neither check nor verdict, so marking it mandatory would not
// report it missing.
constexpr SlotCheck kChecks[] = {
    {SLOT_BEARER_CAPABILITY, BearerCapability},
    {SLOT_CAUSE, Cause},
    {SLOT_CALL_STATE, CallState},
    {SLOT_CHANNEL_IDENTIFICATION, ChannelIdentification},
    {SLOT_FACILITY, PresenceOnly},
    {SLOT_PROGRESS_INDICATOR, ProgressIndicator},
    {SLOT_DATE_TIME, AtMost<6>},
    {SLOT_DISPLAY, Display},
    {SLOT_CALLING_NUMBER, AtMost<22>},
    {SLOT_CALLING_SUBADDRESS, AtMost<21>},
    {SLOT_CALLED_NUMBER, CalledNumber},
    {SLOT_CALLED_SUBADDRESS, PresenceOnly},
    {SLOT_LOW_LAYER_COMPATIBILITY, PresenceOnly},
    {SLOT_HIGH_LAYER_COMPATIBILITY, PresenceOnly},
    {SLOT_USER_USER, PresenceOnly},
    {SLOT_SIGNAL, PresenceOnly},
    {SLOT_ENDPOINT_IDENTIFIER, PresenceOnly},
    {SLOT_NETWORK_SPECIFIC_FACILITIES, PresenceOnly},
    {SLOT_CODESET5_1A, Codeset5Element1A},
    {SLOT_CONNECTED_NUMBER, AtMost<22>},
    {SLOT_CONNECTED_SUBADDRESS, AtMost<21>},
};

// Accepted adds no bit; IE_ACCEPTED is left to L3IeVerdict.
constexpr USHORT StatusOf(Finding finding) {
  switch (finding) {
    case Finding::LengthError:
      return IE_LENGTH_ERROR;
    case Finding::ContentsError:
      return IE_CONTENTS_ERROR;
    case Finding::Accepted:
      break;
  }
  return 0;
}

}  // namespace

void L3CheckIes(const L3CallRecord* call, L3Descriptor* descriptor) {
  CheckContext context{L3VariantOf(call->controller->DProtocol), *descriptor};
  for (const SlotCheck& entry : kChecks) {
    IeSlot& slot = descriptor->ies[entry.slot];
    // Identifier 0 stands for an element that did not arrive; its check is skipped, and an
    // optional one keeps its status unchanged.
    if (slot.identifier == 0) {
      if ((slot.status & IE_MANDATORY) != 0) slot.status |= IE_MISSING;
    } else {
      slot.status |= StatusOf(entry.check(Contents(slot.contents, slot.length), context));
    }
    L3IeVerdict(descriptor, entry.slot);
  }
}

// The tests are independent, so a slot with both errors raises both flags.
void L3IeVerdict(L3Descriptor* descriptor, L3IeSlot slot) {
  IeSlot& ie = descriptor->ies[slot];
  const bool mandatory = (ie.status & IE_MANDATORY) != 0;
  if ((ie.status & IE_MISSING) != 0) {
    descriptor->flags |= L3_FLAG_MANDATORY_MISSING;
  }
  if ((ie.status & IE_CONTENTS_ERROR) != 0) {
    descriptor->flags |= mandatory ? L3_FLAG_MANDATORY_CONTENTS : L3_FLAG_OPTIONAL_CONTENTS;
  }
  if ((ie.status & IE_LENGTH_ERROR) != 0) {
    descriptor->flags |= mandatory ? L3_FLAG_MANDATORY_LENGTH : L3_FLAG_OPTIONAL_LENGTH;
  }
  if (ie.identifier != 0 && (ie.status & (IE_CONTENTS_ERROR | IE_LENGTH_ERROR)) == 0) {
    ie.status |= IE_ACCEPTED;
  }
}

// The order of the tests is the priority: wrong length together with wrong mandatory contents
// gives 95, not 100. Optional elements count for length but not for contents, so wrong optional
// contents alone give 0.
USHORT L3CauseOfFlags(USHORT flags, bool reportUnrecognised) {
  if ((flags & (L3_FLAG_UNRECOGNISED_REQUIRED | L3_FLAG_MANDATORY_MISSING)) != 0) return 96;
  if ((flags & (L3_FLAG_MANDATORY_LENGTH | L3_FLAG_OPTIONAL_LENGTH)) != 0) return 95;
  if ((flags & L3_FLAG_MANDATORY_CONTENTS) != 0) return 100;
  if (reportUnrecognised && (flags & L3_FLAG_UNRECOGNISED) != 0) return 99;
  return 0;
}
