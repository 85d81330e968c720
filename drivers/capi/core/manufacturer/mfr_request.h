// MANUFACTURER_REQ and MANUFACTURER_RESP of the driver's applications:
// the maker id "Rax_" and the classes 1, 25, 28, 32, 33 and 34.
#pragma once

#include "ntdef.h"

struct AppRecord;

USHORT CapiManufacturerReq(AppRecord* application, const UCHAR* message, USHORT length);
// No manufacturer indication awaits a response.
USHORT CapiManufacturerResp(AppRecord* application, const UCHAR* message, USHORT length);
