// Fills a controller's access table from its HardwareKind, once, before its
// interrupt is connected; the table is read-only afterwards.
#pragma once

#include "adapter_record.h"
#include "ntdef.h"

// 1 when HardwareKind is one of 0, 1, 2, 4, 11, 12, 13 with its chip ports
// set, and the table and FIFO chunk are bound. 0 for any other kind, and for
// a port wiring whose chip ports are zero (a card kind with no wiring of its
// own keeps kind 0 with zero ports, which must never be accessed); the
// table is then left as it was but for the synchronised slots.
ULONG BindHardwareAccess(AdapterRecord* controller);
