// The Facility element (codeset 0, 0x1C) belongs to the facility decoder.
// Until that decoder sets this seam, the element's contents show as a
// hexadecimal block without title.
#pragma once

#include "lines/element.h"

namespace dchmon {

extern ElementDecoder FacilityElementDecoder;

}  // namespace dchmon
