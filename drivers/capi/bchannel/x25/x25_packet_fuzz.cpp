// Received packets through everything that reads them before the machine
// does: classification in both moduli, the address block and facilities of
// call set-up packets, the NCPI written over the header, and NCPIs from the
// application.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "x25_facilities.h"
#include "x25_ncpi.h"
#include "x25_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the packet is caught.
  const std::vector<UCHAR> packet(data, data + size);
  for (const UCHAR modulus : {UCHAR{8}, UCHAR{128}}) {
    X25ClassifyPacket(packet, X25Direction::Received, modulus);
    X25FacilityValues values{};
    if (packet.size() > X25_HEADER_LENGTH) {
      X25AcceptCallFields(std::span(packet).subspan(X25_HEADER_LENGTH), modulus, values);
    }
    const X25Ncpi ncpi = X25ReadNcpi(packet);
    values = {};
    X25CheckCallRequestNcpi(ncpi, modulus, values);
    values = {};
    X25CheckCallAcceptedNcpi(ncpi, modulus, values);
  }
  if (packet.size() >= X25_HEADER_LENGTH) {
    std::vector<UCHAR> buffer(1 + packet.size());
    std::copy(packet.begin(), packet.end(), buffer.begin() + 1);
    X25NcpiOverHeader(buffer, 0);
  }
  return 0;
}
