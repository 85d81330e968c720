/*
 * Finds and judges the fields behind the header of a call set-up packet. X25AcceptCallFields runs
 * the whole path: it locates the parts, parses the facilities and falls back to the user data
 * marker for the packet size. Results go into the caller's values, which must start zeroed because
 * just the fields seen are written. Note that X25ParseFacilities returns true for an invalid
 * field, X25AcceptCallFields for a good one.
 */
#include "x25_facilities.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<UCHAR, 9> kEurosftMarker{'E', 'U', 'R', 'O', 'S', 'F', 'T', '9', '2'};
constexpr std::size_t kEurosftOffset = 4;
constexpr UCHAR kFacilityPadding = 0xFF;
constexpr UCHAR kPacketSizeCodeMin = 7;
constexpr UCHAR kPacketSizeCodeMax = 11;

bool TakePacketSize(UCHAR send, UCHAR receive, X25FacilityValues& values) {
  if (send != receive || send < kPacketSizeCodeMin || send > kPacketSizeCodeMax) return false;
  values.packetSizeSeen = true;
  // The code is the power of two: 0A gives 1 << 10 = 1024.
  values.packetSize = static_cast<USHORT>(1U << send);
  return true;
}

bool TakeWindow(UCHAR send, UCHAR receive, UCHAR modulus, X25FacilityValues& values) {
  // The largest window is modulus - 1, so 7 for modulo 8.
  if (send != receive || send == 0 || send > modulus - 1) return false;
  values.windowSeen = true;
  values.window = send;
  return true;
}

}  // namespace

X25CallFields X25ReadCallFields(std::span<const UCHAR> addressBlock) {
  X25CallFields fields{};
  if (addressBlock.empty()) return fields;
  const UCHAR lengths = addressBlock[0];
  // Two digits share an octet, rounded up: 23 means 3 + 2 digits, (5 + 1) / 2 = 3 octets.
  const std::size_t addressOctets = ((lengths & 0x0F) + (lengths >> 4) + 1) / 2;
  const std::size_t facilityLengthAt = 1 + addressOctets;
  if (facilityLengthAt >= addressBlock.size()) return fields;
  fields.hasFacilityLength = true;
  fields.facilityLength = addressBlock[facilityLengthAt];
  fields.facilitiesOffset = static_cast<USHORT>(facilityLengthAt + 1);
  const std::size_t end = facilityLengthAt + 1 + fields.facilityLength;
  fields.complete = end <= addressBlock.size();
  // A cut facility field leaves empty user data.
  fields.userDataOffset = static_cast<USHORT>(fields.complete ? end : addressBlock.size());
  return fields;
}

bool X25ParseFacilities(std::span<const UCHAR> field, UCHAR modulus, X25FacilityValues& values) {
  if (field.size() > X25_FACILITY_FIELD_MAX) return true;
  std::size_t at = 0;
  while (at < field.size()) {
    const UCHAR code = field[at++];
    if (code == kFacilityPadding) continue;
    // The top two bits give 1, 2 or 3 parameters, or 3 for a length octet; 42 and 43 therefore
    // have two, which p[0] and p[1] rely on.
    std::size_t parameters = (code >> 6) + 1U;
    if ((code >> 6) == 3) {
      if (at >= field.size()) return true;
      parameters = field[at++];
    }
    if (parameters > field.size() - at) return true;
    const auto p = field.subspan(at, parameters);
    // Earlier facilities stay in `values` when a later one fails.
    if (code == X25_FACILITY_PACKET_SIZE && !TakePacketSize(p[0], p[1], values)) return true;
    if (code == X25_FACILITY_WINDOW_SIZE && !TakeWindow(p[0], p[1], modulus, values)) return true;
    at += parameters;
  }
  return false;
}

bool X25IsEurosftCall(std::span<const UCHAR> userData) {
  if (userData.size() < kEurosftOffset + kEurosftMarker.size()) return false;
  return std::equal(kEurosftMarker.begin(), kEurosftMarker.end(), userData.begin() + kEurosftOffset);
}

bool X25AcceptCallFields(std::span<const UCHAR> addressBlock, UCHAR modulus, X25FacilityValues& values) {
  const X25CallFields fields = X25ReadCallFields(addressBlock);
  if (!fields.complete) return false;
  if (X25ParseFacilities(addressBlock.subspan(fields.facilitiesOffset, fields.facilityLength), modulus, values)) {
    return false;
  }
  const auto userData = addressBlock.subspan(fields.userDataOffset);
  if (!values.packetSizeSeen && X25IsEurosftCall(userData)) {
    values.packetSizeSeen = true;
    values.packetSize = X25_EUROSFT_PACKET_SIZE;
  }
  return true;
}
