/*
 * Reads what the CAPI information calls tell into one structure and prints it. Reading stops at
 * the first call with a nonzero answer and returns that call's name and code; an empty result
 * means success. The structure may be partly filled after a failure, so it should be printed only
 * after a success.
 */
#include "capi_information.h"

#include <cstring>

#include "capi/capi_bytes.h"
#include "capi/capi_device.h"

namespace capiinfo {
namespace {

// The text of a fixed buffer that need not end in a NUL.
std::string Text(const char* buffer, std::size_t size) { return {buffer, strnlen(buffer, size)}; }

}  // namespace

std::optional<CapiFailure> ReadCapiInformation(const Capi2032& capi, CapiInformation& information) {
  // Comes first so that a missing CAPI is reported under this call's name and not as a failure of
  // a later one.
  if (DWORD info = capi.CAPI_INSTALLED(); info != 0) return CapiFailure{"CAPI_INSTALLED", info};

  char manufacturer[CAPI_MANUFACTURER_LENGTH] = {};
  if (DWORD info = capi.CAPI_GET_MANUFACTURER(manufacturer); info != 0)
    return CapiFailure{"CAPI_GET_MANUFACTURER", info};
  information.manufacturer = Text(manufacturer, sizeof manufacturer);

  if (DWORD info = capi.CAPI_GET_VERSION(&information.capiMajor, &information.capiMinor, &information.manufacturerMajor,
                                         &information.manufacturerMinor);
      info != 0) {
    return CapiFailure{"CAPI_GET_VERSION", info};
  }

  char serial[CAPI_SERIAL_NUMBER_LENGTH] = {};
  if (DWORD info = capi.CAPI_GET_SERIAL_NUMBER(serial); info != 0) return CapiFailure{"CAPI_GET_SERIAL_NUMBER", info};
  information.serialNumber = Text(serial, sizeof serial);

  // Controller 0 asks for the number of controllers, in the first u32.
  std::uint8_t profile[CAPI_PROFILE_LENGTH] = {};
  if (DWORD info = capi.CAPI_GET_PROFILE(profile, 0); info != 0) return CapiFailure{"CAPI_GET_PROFILE", info};
  const DWORD count = CapiByteReader(profile).Dword(0);
  // A structure used for a second read would otherwise keep the old controllers in front of the
  // new ones.
  information.controllers.clear();
  // Controllers count from 1, so controller n lands at index n - 1. A count of 0 leaves the list
  // empty and still succeeds; CheckCapiInformation is what objects to that.
  for (DWORD controller = 1; controller <= count; ++controller) {
    // Each call reuses the buffer that held the count, so the fields are copied out before the
    // next round.
    if (DWORD info = capi.CAPI_GET_PROFILE(profile, controller); info != 0)
      return CapiFailure{"CAPI_GET_PROFILE", info};
    CapiByteReader reader(profile);
    information.controllers.push_back({reader.Word(CAPI_PROFILE_B_CHANNELS), reader.Dword(CAPI_PROFILE_GLOBAL_OPTIONS),
                                       reader.Dword(CAPI_PROFILE_B1_PROTOCOLS), reader.Dword(CAPI_PROFILE_B2_PROTOCOLS),
                                       reader.Dword(CAPI_PROFILE_B3_PROTOCOLS)});
  }
  return std::nullopt;
}

void PrintCapiInformation(const CapiInformation& information, std::FILE* out) {
  std::fprintf(out, "manufacturer: %s\n", information.manufacturer.c_str());
  std::fprintf(out, "CAPI version: %u.%u, manufacturer version %u.%u\n", information.capiMajor, information.capiMinor,
               information.manufacturerMajor, information.manufacturerMinor);
  std::fprintf(out, "serial number: %s\n", information.serialNumber.c_str());
  std::fprintf(out, "controllers: %zu\n", information.controllers.size());
  // The index is turned back into the controller number: entry 0 prints as controller 1.
  for (std::size_t i = 0; i < information.controllers.size(); ++i) {
    const ControllerProfile& c = information.controllers[i];
    std::fprintf(out,
                 "controller %zu: %u B channels, global options 0x%08X, B1 protocols 0x%08X, B2 protocols 0x%08X, "
                 "B3 protocols 0x%08X\n",
                 i + 1, c.bChannels, c.globalOptions, c.b1Protocols, c.b2Protocols, c.b3Protocols);
  }
}

}  // namespace capiinfo
