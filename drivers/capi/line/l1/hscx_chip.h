// The HSCX as a whole: both B-channel controllers quiet.
#pragma once

#include "adapter_record.h"

// Inside SyncCall, once at card hardware initialisation: channel A's
// interrupts masked, channel B's own masked but channel A's summary bits
// open, both channels without a mode and reset.
void HscxInitChip(AdapterRecord* controller);
