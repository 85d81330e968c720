// The controller record's line state, set once at system start from the
// line configuration its fill stored.
#pragma once

struct AdapterRecord;

// Writes the board's mode register from the S0 termination (on the boards
// that have one), builds the line flag word, and turns protocol 23 into
// protocol 1 with its flag.
void InitAdapterState(AdapterRecord* controller);

// Fills the kernel's seam for the step above.
void InstallAdapterState();
