// The information requests: manufacturer, version, serial number, profile.
#include <span>

#include "b_protocol_table.h"
#include "cal_operations.h"
#include "capi/capi_bytes.h"
#include "capi/capi_device.h"
#include "capi/capi_info.h"
#include "capi_layer_seams.h"
#include "memory_routines.h"
#include "ntctl/fatal.h"

namespace {

// Written out as four 16-bit words, low byte first: 2, 0, 2, 53 become the bytes 2 0 0 0 2 0 53 0.
constexpr CapiVersion kVersion{2, 0, 2, 53};
constexpr USHORT kBChannels = 2;
constexpr ULONG kInternalController = 0x00000001;
// The serial number follows the card id's two-character prefix and '/'.
constexpr ULONG kSerialOffset = 3;

// Copies at most capacity - 1 characters so that the terminator fits: with 8 bytes, "1234567" is
// kept whole and an eighth character would be cut. The capacity must be at least 1, and bytes
// behind the terminator keep their old content.
void CopyText(char* destination, ULONG capacity, const char* text) {
  ULONG i = 0;
  for (; i + 1 < capacity && text[i] != '\0'; ++i) {
    destination[i] = text[i];
  }
  destination[i] = '\0';
}

// The adapter's number is reduced to present or absent: a nonzero one counts as one controller,
// whatever its value.
USHORT ControllerCount(const CalContext* context) {
  if (capiLayerSeams.controllerNumber == nullptr) {
    ntctl::Fatal("CAL_GetProfile: the adapter record's ControllerNumber is not in the driver yet");
  }
  return capiLayerSeams.controllerNumber(context->adapter) != 0 ? 1 : 0;
}

void SerialNumber(const CalContext* context, char* buffer) {
  if (capiLayerSeams.cardIdText == nullptr) {
    ntctl::Fatal("CAL_GetInfo: the adapter record's CardIdText is not in the driver yet");
  }
  const char* cardId = capiLayerSeams.cardIdText(context->adapter);
  ULONG length = 0;
  // Walks the prefix one character at a time, so an id shorter than three characters is not read
  // past its terminator. With "AB" the length stops at 2 and the offset below is not applied.
  while (length < kSerialOffset && cardId[length] != '\0') {
    ++length;
  }
  CopyText(buffer, CAPI_SERIAL_NUMBER_LENGTH, length == kSerialOffset ? cardId + kSerialOffset : "");
}

}  // namespace

// The buffer must hold CAPI_PROFILE_LENGTH bytes. They are zeroed and the count is written before
// the controller is checked, so a refused caller still learns how many there are. With one
// controller, 0 and 1 get the full profile and 2 gets CAPI_ILLEGAL_IDENTIFIER.
USHORT CAL_GetProfile(CalContext* context, PVOID buffer, USHORT controller) {
  auto bytes = std::span(static_cast<UCHAR*>(buffer), CAPI_PROFILE_LENGTH);
  MemZero(bytes.data(), CAPI_PROFILE_LENGTH);
  CapiByteWriter profile(bytes);
  const USHORT count = ControllerCount(context);
  profile.Word(CAPI_PROFILE_CONTROLLERS, count);
  if (controller > count) {
    return CAPI_ILLEGAL_IDENTIFIER;
  }
  profile.Word(CAPI_PROFILE_B_CHANNELS, kBChannels);
  profile.Dword(CAPI_PROFILE_GLOBAL_OPTIONS, kInternalController);
  profile.Dword(CAPI_PROFILE_B1_PROTOCOLS, B1_PROTOCOL_MASK);
  profile.Dword(CAPI_PROFILE_B2_PROTOCOLS, B2_PROTOCOL_MASK);
  profile.Dword(CAPI_PROFILE_B3_PROTOCOLS, B3_PROTOCOL_MASK);
  profile.Dword(CAPI_PROFILE_MANUFACTURER, 1);
  return CAPI_NOERROR;
}

// No buffer size is passed in, so the caller must provide the room its kind needs. `controller`
// matters only for the profile, and an unknown kind leaves the buffer untouched.
USHORT CAL_GetInfo(CalContext* context, USHORT controller, USHORT kind, PVOID buffer) {
  switch (kind) {
    case CAL_INFO_MANUFACTURER:
      CopyText(static_cast<char*>(buffer), CAPI_MANUFACTURER_LENGTH, CAL_MANUFACTURER_NAME);
      return CAPI_NOERROR;
    case CAL_INFO_VERSION: {
      CapiByteWriter version(std::span(static_cast<UCHAR*>(buffer), CAPI_VERSION_LENGTH));
      version.Word(0, kVersion.capiMajor);
      version.Word(2, kVersion.capiMinor);
      version.Word(4, kVersion.manufacturerMajor);
      version.Word(6, kVersion.manufacturerMinor);
      return CAPI_NOERROR;
    }
    case CAL_INFO_SERIAL_NUMBER:
      SerialNumber(context, static_cast<char*>(buffer));
      return CAPI_NOERROR;
    case CAL_INFO_PROFILE:
      return CAL_GetProfile(context, buffer, controller);
    default:
      return CAPI_UNKNOWN_NOTIFICATION;
  }
}
