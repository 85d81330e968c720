// Finding a port-based board at its configured base before the controller
// starts: the probe list of the index-port ISA boards, and the chip-presence
// probes of the PC Card's two port wirings. The probes work on a detection
// record of their own and leave in it the wiring the board was found with
// (HardwareKind and the port fields), its interrupt and the present flags.
#pragma once

#include "adapter_record.h"
#include "ntdef.h"

// Looks `base` up in the probe list and runs the row's method. A base of 0
// or one not in the list is not probed. 1 found: HardwareKind is 0 (latch
// at base+3) or 1 (latch at base+2) by the method that answered, and
// ProbeInterrupt holds the interrupt the board's jumpers give.
ULONG IsaProbeBoard(AdapterRecord* record, ULONG base);

// Chips at ProbeBase through the offset ports (kind 4). 1 found.
ULONG IsaProbeLayoutB(AdapterRecord* record);

// Board registers, then chips at ProbeBase through the address/data pair
// (kind 12). 1 found.
ULONG IsaProbePairLayout(AdapterRecord* record);
