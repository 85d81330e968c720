// Layer class 2 of the layer registry: the handler of every LAPD link.
#pragma once

#include "lapd_link.h"
#include "ntdef.h"

// The class handler; answers 0 but for INSTANCE_CREATE (the new link).
ULONG_PTR L2Entity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data);

void L2LinkInit(LapdLink& link, USHORT linkIndex, L2LinkSetup* setup);
