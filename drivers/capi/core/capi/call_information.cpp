/*
 * Turns the elements of a received message into INFO_INDs, filtered by each application's info
 * mask. L3InfoToApps picks the applications, SendCallInfo goes through the elements in a fixed
 * order, and BuildChargeInfo tries to read charge units from those that may hold them. Units go
 * out as a four-octet number in place of the element; other elements go out as received. Nothing
 * is stored between messages.
 */
#include "call_information.h"

#include <cstring>
#include <span>
#include <string_view>

#include "app_table.h"
#include "cal_context.h"
#include "capi_builders.h"
#include "l3_call_record.h"
#include "l3_descriptor.h"
#include "plci.h"

namespace {

// Bits of the info mask.
constexpr ULONG kMaskCause = 1u << 0;
constexpr ULONG kMaskDateTime = 1u << 1;
constexpr ULONG kMaskDisplay = 1u << 2;
constexpr ULONG kMaskUserUser = 1u << 3;
constexpr ULONG kMaskCallProgress = 1u << 4;
constexpr ULONG kMaskCharging = 1u << 6;
constexpr ULONG kMaskCalledNumber = 1u << 7;
constexpr ULONG kMaskChannel = 1u << 8;
constexpr ULONG kMaskDisconnect = 1u << 9;

// The codeset-5 element 0x1A as charging code calls it.
constexpr UCHAR kCodeset5Charging = 26;
constexpr UCHAR kDisconnect = 0x45;

using Bytes = std::span<const UCHAR>;

void SendUnits(AppRecord* application, ULONG plci, ULONG units) {
  // Split by hand so that the order does not depend on the processor: 20 units become 14 00 00 00.
  const UCHAR le[4] = {static_cast<UCHAR>(units), static_cast<UCHAR>(units >> 8), static_cast<UCHAR>(units >> 16),
                       static_cast<UCHAR>(units >> 24)};
  CapiSendInfoInd(application, plci, INFO_NUMBER_CHARGE_UNITS, le, sizeof le);
}

// Little-endian number of at most four octets.
ULONG LittleEndian(Bytes b) {
  ULONG value = 0;
  const std::size_t n = b.size() < 4 ? b.size() : 4;
  // Runs from the highest octet used down to the first: 05 00 gives 5. Octets after the fourth are
  // ignored, and an empty span gives 0.
  for (std::size_t i = n; i-- > 0;) value = value << 8 | b[i];
  return value;
}

bool At(Bytes b, std::size_t k, std::string_view pattern) {
  // The length is checked first, so a pattern that would run past the end is a mismatch and is not
  // read.
  return k + pattern.size() <= b.size() && std::memcmp(b.data() + k, pattern.data(), pattern.size()) == 0;
}

// The octet at `i`, 0 beyond the element.
ULONG OctetOr0(Bytes b, std::size_t i) { return i < b.size() ? b[i] : 0; }

// Units of one or two octets after a count octet.
ULONG CountedUnits(Bytes b, std::size_t countAt) {
  // The low octet comes first: 02 2C 01 is 1 * 256 + 44 = 300. Any other count, or one beyond the
  // element's end, gives 0 units.
  switch (OctetOr0(b, countAt)) {
    case 1:
      return OctetOr0(b, countAt + 1);
    case 2:
      return OctetOr0(b, countAt + 2) * 256 + OctetOr0(b, countAt + 1);
    default:
      return 0;
  }
}

// The decimal digits after the marker, read as one number.
ULONG DecimalUnits(Bytes b, std::size_t from, ULONG divisor) {
  ULONG value = 0;
  for (std::size_t i = from; i < b.size(); ++i) {
    // Everything but digits is skipped, the decimal point too, so an amount is read in its
    // smallest coin: "2.40" becomes 240. The division rounds down, so 50 with a divisor of 12 is
    // 4.
    if (b[i] >= '0' && b[i] <= '9') value = value * 10 + (b[i] - '0');
  }
  return value / divisor;
}

struct Marker {
  std::string_view text;
  ULONG divisor;
};

// The blank in "FR. " is part of the marker and must match too.
constexpr Marker kDecimalMarkers[] = {{"DM", 12}, {"N40*", 1}, {"FR. ", 1}};

// Charge units in the element, when it carries any.
bool ChargeUnits(Bytes b, ULONG* units) {
  static constexpr UCHAR kAocUnits[] = {0xA1, 0x05, 0x30, 0x03, 0x02, 0x01};
  // The earliest position at which some pattern matches decides; the order of the tests matters
  // only between patterns at the same position.
  for (std::size_t k = 0; k < b.size(); ++k) {
    if (k + sizeof kAocUnits <= b.size() && std::memcmp(b.data() + k, kAocUnits, sizeof kAocUnits) == 0) {
      *units = OctetOr0(b, k + 6);
      return true;
    }
    // The text is 9 octets long and the count octet is read at 12, so three octets in between are
    // passed over.
    if (At(b, k, "SCHILLING")) {
      *units = CountedUnits(b, k + 12);
      return true;
    }
    // Four octets of marker, two passed over, then the count octet.
    if (At(b, k, "ATS\xA2")) {
      *units = CountedUnits(b, k + 6);
      return true;
    }
    if (At(b, k, "23*") || At(b, k, "24*")) {
      // n - 4 octets from behind the marker, as far as the element goes.
      const std::size_t wanted = b.size() - 4;
      const std::size_t left = b.size() - (k + 3);
      *units = LittleEndian(b.subspan(k + 3, wanted < left ? wanted : left));
      return true;
    }
    for (const Marker& marker : kDecimalMarkers) {
      if (At(b, k, marker.text)) {
        *units = DecimalUnits(b, k + marker.text.size(), marker.divisor);
        return true;
      }
    }
  }
  return false;
}

void SendSlot(AppRecord* application, ULONG plci, const IeSlot& slot) {
  CapiSendInfoInd(application, plci, slot.identifier, slot.contents, slot.length);
}

// Identifier 0 marks a slot whose element was not in the message.
bool Present(const IeSlot& slot) { return slot.identifier != 0; }

}  // namespace

USHORT BuildChargeInfo(AppRecord* application, ULONG plci, UCHAR identifier, const UCHAR* contents, USHORT length) {
  const Bytes b(contents, length);
  if (identifier == kCodeset5Charging) {
    // The first octet is not part of the number: C4 05 00 gives 5. The result is 1 even for zero
    // units, which are not reported.
    const ULONG units = length > 1 ? LittleEndian(b.subspan(1)) : 0;
    if (units != 0) SendUnits(application, plci, units);
    return 1;
  }
  ULONG units = 0;
  // Unlike above, zero units are sent here once a marker was found. Returning 0 lets the caller
  // pass the element on in another form.
  if (!ChargeUnits(b, &units)) return 0;
  SendUnits(application, plci, units);
  return 1;
}

void SendCallInfo(AppRecord* application, const PlciRecord* record, const L3Descriptor* d) {
  const ULONG m = application->listenInfoMask;
  const ULONG plci = record->plci;
  auto charge = [&](const IeSlot& slot, UCHAR identifier) {
    return BuildChargeInfo(application, plci, identifier, slot.contents, slot.length) != 0;
  };
  const IeSlot& cause = d->ies[SLOT_CAUSE];
  const IeSlot& dateTime = d->ies[SLOT_DATE_TIME];
  const IeSlot& display = d->ies[SLOT_DISPLAY];
  const IeSlot& charging5 = d->ies[SLOT_CODESET5_1A];
  const IeSlot& userUser = d->ies[SLOT_USER_USER];
  const IeSlot& facility = d->ies[SLOT_FACILITY];
  const IeSlot& networkFacilities = d->ies[SLOT_NETWORK_SPECIFIC_FACILITIES];
  const IeSlot& calledNumber = d->ies[SLOT_CALLED_NUMBER];
  const IeSlot& progress = d->ies[SLOT_PROGRESS_INDICATOR];
  const IeSlot& channel = d->ies[SLOT_CHANNEL_IDENTIFICATION];
  if (Present(cause) && (m & kMaskCause) != 0) SendSlot(application, plci, cause);
  if (Present(dateTime) && (m & kMaskDateTime) != 0) SendSlot(application, plci, dateTime);
  if (Present(display)) {
    // Charging is tried first. A display read as units is not sent again as text, but one without
    // units still goes out if the display bit is set.
    const bool taken = (m & kMaskCharging) != 0 && charge(display, static_cast<UCHAR>(display.identifier));
    if (!taken && (m & kMaskDisplay) != 0) SendSlot(application, plci, display);
  }
  if (Present(charging5) && (m & kMaskCharging) != 0) charge(charging5, kCodeset5Charging);
  if (Present(userUser) && (m & kMaskUserUser) != 0) SendSlot(application, plci, userUser);
  // The charging bit also covers a facility element without readable units: it is then passed on
  // whole, whereas network specific facilities below are dropped in that case.
  if (Present(facility) && (m & kMaskCharging) != 0 && !charge(facility, static_cast<UCHAR>(facility.identifier))) {
    SendSlot(application, plci, facility);
  }
  if (Present(networkFacilities) && (m & kMaskCharging) != 0) {
    charge(networkFacilities, static_cast<UCHAR>(networkFacilities.identifier));
  }
  if (Present(calledNumber) && (m & kMaskCalledNumber) != 0) SendSlot(application, plci, calledNumber);
  if ((m & kMaskCallProgress) != 0) {
    const USHORT type = d->messageType;
    // ALERTING, CALL PROCEEDING, PROGRESS and SETUP ACKNOWLEDGE; the information number is the
    // type with 0x8000 set, such as 0x8002, and the element is empty.
    if (type == 0x01 || type == 0x02 || type == 0x03 || type == 0x0D) {
      CapiSendInfoInd(application, plci, static_cast<USHORT>(INFO_NUMBER_MESSAGE_TYPE | type), nullptr, 0);
    }
    if (Present(progress)) SendSlot(application, plci, progress);
  }
  if (Present(channel) && (m & kMaskChannel) != 0) SendSlot(application, plci, channel);
  if ((m & kMaskDisconnect) != 0 && d->messageType == kDisconnect) {
    CapiSendInfoInd(application, plci, INFO_NUMBER_MESSAGE_TYPE | kDisconnect, nullptr, 0);
  }
}

void L3InfoToApps(L3CallRecord* call, const L3Descriptor* descriptor) {
  // A call with an owner is reported to that application alone. The search below is for a call
  // still on offer, which several applications may hold at once.
  if (call->plci != nullptr && call->application != nullptr) {
    SendCallInfo(call->application, call->plci, descriptor);
    return;
  }
  if (call->use != 1) return;
  for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
    AppRecord* application = AppFind(id);
    if (application == nullptr) continue;
    for (PlciRecord* record = application->plciList; record != nullptr; record = record->next) {
      // Applications that were not offered the call have no record with its PLCI and hear nothing.
      if (record->plci == call->callValue) SendCallInfo(application, record, descriptor);
    }
  }
}
