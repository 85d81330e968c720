/*
 * Translates between CAPI NCPI structures and X.25 packets: reads the user's structure, builds
 * those for indications, and checks call fields before they are used.
 */
#include "x25_ncpi.h"

#include <algorithm>

#include "capi_params.h"

namespace {

// Address-length and facility-length octets: the least a call's NCPI body holds.
constexpr USHORT kCallBodyMin = 2;

}  // namespace

X25Ncpi X25ReadNcpi(std::span<const UCHAR> ncpiStruct) {
  X25Ncpi ncpi{};
  if (ncpiStruct.empty()) return ncpi;
  // The stated length is cut to what is present: 12 with five octets behind it gives 5.
  ncpi.length = static_cast<USHORT>(std::min<std::size_t>(ncpiStruct[0], ncpiStruct.size() - 1));
  const auto content = ncpiStruct.subspan(1, ncpi.length);
  if (content.size() >= 1) ncpi.flags = content[0];
  if (content.size() >= X25_NCPI_HEAD) {
    ncpi.channel = content[2];
    ncpi.body = content.subspan(X25_NCPI_HEAD);
  }
  return ncpi;
}

// The buffer starts one octet before the packet, so length, flags and two zeros overwrite its
// three-octet header without copying.
USHORT X25NcpiOverHeader(std::span<UCHAR> buffer, UCHAR flags) {
  const std::size_t packetLength = buffer.size() - 1;
  const auto length = static_cast<UCHAR>(std::min<std::size_t>(packetLength, CAPI_STRUCT_SHORT_MAX));
  buffer[0] = length;
  buffer[1] = flags;
  buffer[2] = 0;
  buffer[3] = 0;
  return static_cast<USHORT>(length + 1);
}

void X25BuildLocalNcpi(std::span<UCHAR, X25_LOCAL_NCPI_SIZE> out, UCHAR cause, UCHAR diagnostic) {
  out[0] = X25_LOCAL_NCPI_SIZE - 1;
  out[1] = 0;
  out[2] = 0;
  out[3] = 0;
  out[4] = static_cast<UCHAR>(cause | 0x80);
  out[5] = diagnostic;
}

USHORT X25CheckCallRequestNcpi(const X25Ncpi& ncpi, UCHAR modulus, X25FacilityValues& values) {
  if (ncpi.length == 0) return 0;
  // A request with content needs both length octets after the head.
  if (ncpi.length < X25_NCPI_HEAD + kCallBodyMin) return X25_INFO_NCPI_INVALID;
  return X25AcceptCallFields(ncpi.body, modulus, values) ? 0 : X25_INFO_NCPI_INVALID;
}

bool X25CheckCallAcceptedNcpi(const X25Ncpi& ncpi, UCHAR modulus, X25FacilityValues& values) {
  // An acceptance may stop after the head.
  if (ncpi.length == 0 || ncpi.length == X25_NCPI_HEAD) return true;
  if (ncpi.length < X25_NCPI_HEAD) return false;
  return X25AcceptCallFields(ncpi.body, modulus, values);
}
