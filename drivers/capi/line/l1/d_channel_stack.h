// The D-channel stack of the controller, built once at system start: its
// layer 1, and the management instance as layer 1's trace user. The LAPD
// links and the layer-3 instances join it with their own layers.
#pragma once

#include "adapter_record.h"

// Outside SyncCall, before the stack thread runs: the messages it posts wait
// in the stack ring for the thread's first pass. Nothing is built for a
// controller that is not present.
void CreateDChannelStack(AdapterRecord* controller);
