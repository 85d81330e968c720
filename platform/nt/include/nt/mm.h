// Memory manager: address validity.
#pragma once

#include "ntdef.h"

// FALSE below 64 KiB, inside a range marked invalid (ntctl/address_policy.h),
// in a system view outside the pages of its live mappings, in an arena slot
// that holds no arena, or where nothing is mapped; TRUE otherwise, thread
// stacks included.
BOOLEAN MmIsAddressValid(PVOID VirtualAddress);
