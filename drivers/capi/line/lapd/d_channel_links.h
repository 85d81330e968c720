// The LAPD links of the controller's D-channel stack: its signalling links
// and the packet link, built over layer 1 at system start.
#pragma once

#include "adapter_record.h"

// After layer 1 exists; their set-up messages wait in the stack ring like
// layer 1's. Stores the links' ids in the controller record.
void CreateLapdLinks(AdapterRecord* controller);

// Once, when the driver loads: the layer class of the links, and the
// D-channel stack built with them.
void InstallLapd();
