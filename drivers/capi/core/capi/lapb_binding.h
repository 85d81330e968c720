// The LAPB/X.75 and V.120 link entities (7, 8, 10) and the B1 entity
// without data path (15) in the driver: their handlers, what they need of
// the connection stacks, and the link record of each B channel.
#pragma once

#include "ntdef.h"

struct NcciRecord;

void InstallLapbEntities();

// Stack creation for B2 0 or 9: the channel's link record is cleared, given
// the connection's B2 configuration and the application's B-data block
// count, and linked to the connection.
void LapbBindChannel(NcciRecord* connection, USHORT channel);
