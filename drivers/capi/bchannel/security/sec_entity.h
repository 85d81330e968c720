// Entity 20, the security layer of a secured X.75 connection, between the
// link below and the manufacturer entity above.
#pragma once

#include "ntdef.h"

struct NcciRecord;

void SecurityEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);
