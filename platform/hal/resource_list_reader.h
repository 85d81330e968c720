// Reading the resource lists that drivers hand to the arbiter.
#pragma once

#include <vector>

#include "nt/cm_resource.h"
#include "resource_arbiter.h"

namespace hal {

// The ranges of a list of `size` bytes. CmResourceTypeNull descriptors are
// passed over, since drivers announce a fixed count and fill in only the
// entries that apply. A list that runs past its size, or a descriptor of
// another type, an unknown share disposition or an empty range, stops the
// machine naming `caller`.
std::vector<ClaimedRange> ReadResourceList(const CM_RESOURCE_LIST* list, ULONG size, const char* caller);

}  // namespace hal
