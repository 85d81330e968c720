/*
 * Holds the initial value of the replaceable Facility decoder; offset 2 passes over the identifier
 * and length octets.
 */
#include "facility_seam.h"

#include "lines/line_primitives.h"

namespace dchmon {
namespace {

void ShowFacilityContents(DecoderContext& context, const Element& element) {
  PrintHexBlock(context, element.From(2), "");
}

}  // namespace

ElementDecoder FacilityElementDecoder = ShowFacilityContents;

}  // namespace dchmon
