/*
 * Turns one Facility element into printed lines. Octet 3 is printed at once and its lower five
 * bits pick the path: the supplementary-service profile goes to the ROSE decoder, any other value
 * to the fixed layout. On the ROSE path the lines collect in a list that is printed after decoding
 * ends, and a decode abort is caught and turned into an error line and a hex dump. FacLineAdd
 * takes no list argument, so the list has to be begun before the first line is added.
 */
#include "facility_decoder.h"

#include <algorithm>
#include <cstdio>

#include "ber/ber_buf.h"
#include "ber/decode_abort.h"
#include "ber/scratch_pool.h"
#include "lines/line_primitives.h"
#include "rose_components.h"
#include "suppserv/operation_rows.h"

namespace dchmon {
namespace {

constexpr std::uint8_t PROFILE_SUPPLEMENTARY_SERVICES = 0x11;
constexpr std::size_t SCRATCH_FIRST_BLOCK = 512;
constexpr std::size_t SCRATCH_GROWTH = 512;
constexpr std::size_t HEXDUMP_LINE_OCTETS = 8;

void SetUpOnce() {
  // A function-local static runs its initialiser once, even when several threads arrive together,
  // so the types are registered before the first decode and not again.
  static const bool done = [] {
    RegisterOperationTypes();
    ScratchPoolInit(SCRATCH_FIRST_BLOCK, SCRATCH_GROWTH);
    return true;
  }();
  (void)done;
}

// The whole element from its identifier on, eight octets a line.
void AddHexdump(const Element& element) {
  const ByteView octets = element.From(0);
  for (std::size_t start = 0; start < octets.Size(); start += HEXDUMP_LINE_OCTETS) {
    const std::size_t end = std::min(octets.Size(), start + HEXDUMP_LINE_OCTETS);
    // Eight octets at three characters each and the terminator make 25.
    char text[HEXDUMP_LINE_OCTETS * 3 + 1] = "";
    for (std::size_t i = start; i < end; ++i) {
      std::snprintf(text + 3 * (i - start), 4, i + 1 == end ? "%02X" : "%02X ", *octets.At(i));
    }
    FacLineAdd(0, 0, 0, start == 0 ? "Hexdump FAC" : "  ", text);
  }
}

}  // namespace

int FacilityDecode(FacLineList& list, const Element& element, std::size_t offset, std::size_t length) {
  SetUpOnce();
  FacLinesBegin(list);
  const ByteView components = element.Range(offset, length);
  BerBuf buffer;
  BerBufInstall(buffer, components.Bytes().data(), components.Size());
  // Counts in offsets of the element, as end does: with length octet 10 the components start at 3
  // and end is 3 + 9 = 12.
  std::uint32_t counter = static_cast<std::uint32_t>(offset);
  const std::size_t end = offset + length;
  try {
    while (counter < end) DecodeRoseComponent(buffer, counter);
    ScratchPoolReset();
    return 0;
  } catch (const DecodeAbortError&) {
    // Both ways out reset the pool, so scratch memory used for this element is not carried over
    // into the next.
    ScratchPoolReset();
    FacLineAdd(0, 0, 0, "Error decoding FAC", "");
    AddHexdump(element);
    return 1;
  }
}

void DecodeFacility(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintExtensionBit(context, *octet3, 3);
  PrintSpareBits(context, *octet3, 0x60, 0);
  const bool supplementaryServices = (*octet3 & 0x1F) == PROFILE_SUPPLEMENTARY_SERVICES;
  PrintField(context, *octet3, 0x1F, 0, "Service discrimin.", supplementaryServices ? "Suppl. service appl" : "Reserved");
  // The profile octet stands alone, and there is no component to decode.
  if (element.Length() == 1) return;
  if (!supplementaryServices) {
    DecodeFixedComponent(context, element);
    return;
  }
  FacLineList list;
  // The result can be ignored: a failure has already put its error line and dump into the list,
  // which is printed either way.
  FacilityDecode(list, element, 3, element.Length() - 1);
  PrintFacLines(context, list);
  FacLinesFree(list);
}

}  // namespace dchmon
