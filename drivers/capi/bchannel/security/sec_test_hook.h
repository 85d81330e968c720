// The test hook the driver module exports: the session key in force on a
// B channel, so that an end-to-end test can read the line with a cipher of
// its own. Nothing in the system calls it.
#pragma once

#include "ntdef.h"

// Channel 1 or 2; FALSE while the channel holds no valid session key.
BOOLEAN SecTestSessionKey(ULONG channel, UCHAR key[8]);
