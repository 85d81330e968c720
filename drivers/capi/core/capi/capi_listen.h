// LISTEN_REQ: which calls an application wants to be offered.
#pragma once

#include "ntdef.h"

struct AppRecord;

// Stores the controller, info mask and CIP masks in the application and
// confirms; a controller that is not the adapter's, or whose board is not
// present, is confirmed with 0x2002 and nothing is stored. A message too
// short for its fixed part is refused with 0x2007 and not confirmed.
USHORT CapiListenReq(AppRecord* application, const UCHAR* message, USHORT length);
