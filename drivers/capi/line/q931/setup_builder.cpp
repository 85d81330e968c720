/*
 * Turns a call's connect parameters into the octets of a Q.931 SETUP. L3BuildSetup adds the
 * elements in a fixed order through a MessageBuilder, and the variant chosen by the controller's
 * protocol decides how the two party numbers are carried. A called number too long for its element
 * is split by L3AddCalledNumber, which leaves the rest in the call's overflow. Bad parameters or a
 * failed allocation end the build early, while a called number that does not fit is only noted in
 * the builder. A voice call may also change the call appearance kept in the controller.
 */
#include "setup_builder.h"

#include <cstring>
#include <optional>

#include "adapter_record.h"
#include "l3_call_record.h"
#include "l3_variant.h"
#include "message_builder.h"
#include "sync_wrappers.h"

namespace {

// Set in a number's first octet when no octet 3a follows, so that the characters start right
// behind it.
constexpr UCHAR kNoOctet3a = 0x80;
constexpr USHORT kVoiceProperty = 0x2;

// The channel a SETUP asks for, from the B channel information (a u16:
// 0 a B channel, 1 the D channel, 2 none); nullopt for anything else.
std::optional<UCHAR> RequestedChannel(const StructRef& information) {
  // Information left out is accepted and treated like the value 0.
  if (information.length == 0) return CHANNEL_ANY;
  if (information.length != 2) return std::nullopt;
  // Low octet first: 01 00 reads as 1 and asks for the D channel.
  switch (information.content[0] | information.content[1] << 8) {
    case 0:
      return CHANNEL_ANY;
    case 1:
      return CHANNEL_D;
    case 2:
      return CHANNEL_NONE;
    default:
      return std::nullopt;
  }
}

// The North American networks read the calling number's type and plan from
// its length: 7 characters a subscriber number, 10 a national one.
UCHAR CallingOctetFromLength(const StructRef& number) {
  // Reads content[0], so the number must not be empty. The length counts the leading octets too: 8
  // is one octet and 7 characters, 9 has octet 3a as well; 11 and 12 are the same for 10
  // characters. A length that disagrees with the bit, such as 8 with octet 3a present, gets the
  // default.
  const bool noOctet3a = (number.content[0] & kNoOctet3a) != 0;
  switch (number.length) {
    case 8:
      if (noOctet3a) return 0xC1;
      break;
    case 9:
      if (!noOctet3a) return 0x41;
      break;
    case 11:
      if (noOctet3a) return 0xA1;
      break;
    case 12:
      if (!noOctet3a) return 0x21;
      break;
    default:
      break;
  }
  return noOctet3a ? 0x81 : 0x00;
}

// A call without a line record counts as no voice line.
bool VoiceLine(const L3CallRecord* call) {
  return call->lineRecord != nullptr && (call->lineRecord->SpidProperty & kVoiceProperty) != 0;
}

// Drops the leading type and plan octet. The length must be at least 1, or the subtraction wraps
// to 65535.
StructRef Characters(const StructRef& number) {
  return {static_cast<USHORT>(number.length - 1), number.content + 1};
}

}  // namespace

UCHAR NextCallAppearance(UCHAR appearance) { return appearance == 1 ? 2 : 1; }

// Bit 7 passes through unchanged. A called number can only have its plan replaced, a calling
// number its type in bits 4-6 as well: with plan 1 and type 2 fixed, a calling 0x80 becomes 0x81
// and then 0xA1.
UCHAR L3ApplyFixedNumbering(const AdapterRecord* controller, UCHAR firstOctet, NumberKind kind) {
  const USHORT flags = controller->LineFlags;
  if (kind == NumberKind::Called) {
    if ((flags & LINE_FLAG_CALLED_PLAN_FIXED) != 0) {
      firstOctet = static_cast<UCHAR>((firstOctet & 0xF0) | (controller->CalledFixedNumberingPlan & 0x0F));
    }
    return firstOctet;
  }
  if ((flags & LINE_FLAG_CALLING_PLAN_FIXED) != 0) {
    firstOctet = static_cast<UCHAR>((firstOctet & 0xF0) | (controller->CallingFixedNumberingPlan & 0x0F));
  }
  if ((flags & LINE_FLAG_CALLING_TYPE_FIXED) != 0) {
    firstOctet = static_cast<UCHAR>((firstOctet & ~0x70) | ((controller->CallingFixedTypeOfNumber << 4) & 0x70));
  }
  return firstOctet;
}

void L3DropOverflow(L3CallRecord* call) {
  SyncPoolFree(call->overflow);
  call->overflow = nullptr;
  call->overflowLength = 0;
}

USHORT L3AddCalledNumber(L3CallRecord* call, DlMessage* message, const StructRef& number, UCHAR firstOctet) {
  const USHORT sent = number.length < L3_SETUP_CALLED_NUMBER_MAX ? number.length : L3_SETUP_CALLED_NUMBER_MAX;
  // Taken before the add moves the end. The element's identifier and length come first, so start +
  // 2 is the number's first octet.
  const USHORT start = message->end;
  if (!L3MsgAddIe(message, IE_CALLED_NUMBER, static_cast<UCHAR>(sent), number.content)) {
    return L3_IE_TOO_LONG;
  }
  message->data[start + 2] = firstOctet;
  if (number.length <= L3_SETUP_CALLED_NUMBER_MAX) {
    return L3_OK;
  }
  // A number of 25 octets sends 21 and leaves 4; the overflow is then 5 octets, as it repeats the
  // first octet in front.
  const USHORT rest = number.length - L3_SETUP_CALLED_NUMBER_MAX;
  auto* overflow = static_cast<UCHAR*>(SyncPoolAlloc(1u + rest));
  if (overflow == nullptr) {
    return L3_NO_OVERFLOW_MEMORY;
  }
  overflow[0] = firstOctet;
  std::memcpy(overflow + 1, number.content + L3_SETUP_CALLED_NUMBER_MAX, rest);
  // The earlier overflow goes only once the new one is filled, so a failed allocation leaves it in
  // place.
  L3DropOverflow(call);
  call->overflow = overflow;
  call->overflowLength = static_cast<USHORT>(1 + rest);
  return L3_OK;
}

USHORT L3BuildSetup(L3CallRecord* call, const L3ConnectParameters& parameters, const L3AdditionalInfo& info,
                    DlMessage** built) {
  const L3Variant& variant = L3VariantOf(call->controller->DProtocol);
  MessageBuilder message(call);
  if (!message.HasBuffer()) return L3_NO_BUFFER;
  const StructRef& called = parameters.calledNumber;
  const StructRef& calling = parameters.callingNumber;
  message.Header(Q931_SETUP, call->callReference);
  // Announced only when the whole number goes into this SETUP; with 22 octets one would still be
  // to come.
  if (variant.sendingComplete && called.length != 0 && called.length <= L3_SETUP_CALLED_NUMBER_MAX) {
    message.SingleOctet(Q931_SENDING_COMPLETE);
  }
  if (parameters.bearerCapability.length == 0) return L3_NO_BEARER_CAPABILITY;
  message.Given(IE_BEARER_CAPABILITY, parameters.bearerCapability);
  const std::optional<UCHAR> channel = RequestedChannel(info.bChannelInformation);
  if (!channel) return L3_BAD_B_CHANNEL_INFORMATION;
  message.OneOctetElement(IE_CHANNEL_IDENTIFICATION, *channel);
  message.Given(IE_FACILITY, info.facilityDataArray);
  message.Given(IE_KEYPAD_FACILITY, info.keypadFacility);
  // The type and plan octet is left out here. This element comes in addition to the keypad
  // facility given in info.
  if (variant.setupCalledNumber == SetupCalledNumber::KeypadFacility && called.length != 0) {
    message.Given(IE_KEYPAD_FACILITY, Characters(called));
  }
  const bool callAppearance = variant.callAppearanceForVoice && VoiceLine(call);
  // A call that is to carry a call appearance sends no calling number.
  if (!callAppearance && calling.length != 0) {
    message.Number(IE_CALLING_NUMBER, calling,
                   variant.callingTypeFromLength
                       ? CallingOctetFromLength(calling)
                       : L3ApplyFixedNumbering(call->controller, calling.content[0], NumberKind::Calling));
  }
  message.Given(IE_CALLING_SUBADDRESS, parameters.callingSubaddress);
  if (called.length != 0 && message.Fits()) {
    switch (variant.setupCalledNumber) {
      case SetupCalledNumber::Element: {
        const USHORT result = L3AddCalledNumber(call, message.Buffer(), called,
                                                L3ApplyFixedNumbering(call->controller, called.content[0],
                                                                      NumberKind::Called));
        // Lack of memory ends the build at once; a number that does not fit is noted and left to
        // Finish.
        if (result == L3_NO_OVERFLOW_MEMORY) return result;
        message.NoteFit(result == L3_OK);
        break;
      }
      case SetupCalledNumber::WholeElement:
        // Neither the line's fixed numbering nor the overflow is used for this form.
        message.Number(IE_CALLED_NUMBER, called, CALLED_NUMBER_UNKNOWN);
        break;
      case SetupCalledNumber::KeypadFacility:
      case SetupCalledNumber::None:
        break;
    }
  }
  message.Given(IE_CALLED_SUBADDRESS, parameters.calledSubaddress);
  message.Given(IE_LOW_LAYER_COMPATIBILITY, parameters.llc);
  if (variant.hlcInSetup) message.Given(IE_HIGH_LAYER_COMPATIBILITY, parameters.hlc);
  message.Given(IE_USER_USER, info.userUserData);
  // Last, so that every element before it stays in codeset 0.
  if (callAppearance && message.Fits()) {
    // Moved on only when everything before has fitted, and stored before it is sent: a stored 1
    // sends 2, and the next such call sends 1.
    call->controller->CallAppearance = NextCallAppearance(call->controller->CallAppearance);
    message.SingleOctet(Q931_LOCKING_SHIFT_6);
    message.OneOctetElement(IE_CALL_APPEARANCE, call->controller->CallAppearance);
  }
  return message.Finish(built);
}
