// The ISAC-S chip operations of layer 1: set-up, quieting, shut-down,
// commands, the interrupt test and the C/I read. All go through the
// adapter's access table at its IsacPort; on the boards with control
// registers the settle reads follow each mask write and each command.
#pragma once

#include "adapter_record.h"
#include "l1_instance.h"
#include "line_event_seams.h"
#include "ntdef.h"

// The chip event of a C/I change, with the indication bits 5-2 of CIR0.
inline constexpr USHORT L1_EVENT_CI = 0x100;

// Inside SyncCall. Resets the board where it has a reset on the set-up
// path, programs the chip, opens its interrupts and reports the line's C/I
// state where the board needs it. A PC Card that is not ready is only
// masked. Result 1; `value` is not used.
USHORT L1ChipSetup(L1Instance* layer1, ULONG value);

// Inside SyncCall: all chip interrupts masked. Returns the ISTA read last.
UCHAR L1ChipQuiet(AdapterRecord* controller);

// Masks the chip and switches the board's chip side off. Leaves state,
// timers and the transmit queue alone. Result 1.
USHORT L1ChipDeactivate(L1Instance* layer1);

// Writes CMDR; no wait for the chip. Inside SyncCall or the interrupt. A
// transmitter reset takes the frame being sent back to its first octet.
void IsacCommand(L1Instance* layer1, UCHAR command);

// Outside SyncCall, through the synchronised slots: sets the chip up with
// all interrupts open so that the C/I change that follows interrupts the
// host. 1 when started; 0 on kinds 11 and 12, which are not tested so.
USHORT L1InterruptTest(AdapterRecord* controller);

// Reads CIR0 and posts the C/I indication to the instance as a chip event.
// Inside SyncCall or the interrupt.
void L1ReadCI(L1Instance* layer1);
