// Memory manager: address validity.
#pragma once

#include "ntdef.h"

// FALSE below 64 KiB, inside a range marked invalid (ntctl/address_policy.h),
// inside an unmapped part of the system mapping window, or where nothing is
// mapped; TRUE otherwise, thread stacks included.
BOOLEAN MmIsAddressValid(PVOID VirtualAddress);
