// The board interrupt services behind slot 17 of the access table, the
// ISAC and HSCX steps they share, and the PC Card's presence poll. Layer 1
// and the B-channel controller are reached only through the line-event
// seams and the kernel's synchronised wrappers.
#pragma once

#include "adapter_record.h"
#include "ntdef.h"

// Family A's enable flag: driver-wide, 0 at load, set by EnableBoardIsr and
// never cleared while the driver is loaded.
extern ULONG boardIsrEnabled;

void EnableBoardIsr(AdapterRecord* controller);

// Kinds 11 and 12: the board's status register tells which chip interrupts.
// Before the service is enabled it claims only what the status shows as
// the board's, and serves nothing.
UCHAR IsrBoardFamilyA(AdapterRecord* controller);
// Kinds 0, 1, 2 and 4: the chips' own status registers.
UCHAR IsrBoardFamilyB(AdapterRecord* controller);
// Kind 13: the card's configuration and status register first.
UCHAR IsrPcCard(AdapterRecord* controller);

// Family A's ISAC events; EXIR is read on every call. 1 served, 0 when
// layer 1 is not set up.
ULONG IsacInterruptA(AdapterRecord* controller, UCHAR ista);
// Families B and PC Card: EXIR only with EXI, and a transmit start needs no
// activated state. The record's layer 1 must be set up.
void IsacInterruptB(AdapterRecord* controller, UCHAR ista);
// Family A's step for HSCX channel 1 (registers 0x40 up) or 2 (0x00 up).
void HscxChannelIrq(AdapterRecord* controller, ULONG channel, UCHAR ista);

// Kind 13's timer callback every 50 ms; the owner is the AdapterRecord.
// Switches the chips on when the card is ready and off, telling layer 1,
// when it is not.
void PcCardPresencePoll(USHORT timerId, ULONG_PTR owner);
