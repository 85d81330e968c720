// The security layer and the manufacturer entity in the driver: their
// handlers, and whether a connection's stack gets them.
#pragma once

#include "ntdef.h"
#include "stack_binding.h"

void InstallSecurityEntities();

// A link stack with entity 10 below no X.25 layer, on a line whose
// SASStateMask turns the layer on.
bool SecurityStacked(const USHORT (&levels)[STACK_LEVELS]);
