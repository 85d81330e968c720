// The security layer and the manufacturer entity in the driver: their
// handlers, and whether a connection's stack gets them.
#pragma once

#include "ntdef.h"
#include "sec_des.h"
#include "sec_frame.h"
#include "stack_binding.h"

void InstallSecurityEntities();

// A link stack with entity 10 below no X.25 layer, on a line whose
// SASStateMask turns the layer on.
bool SecurityStacked(const USHORT (&levels)[STACK_LEVELS]);

// The most a secured frame adds to the data it carries: the layer's header
// and a block cipher's padding.
inline constexpr USHORT SEC_FRAME_ROOM = SEC_FRAME_HEADER + SEC_DES_BLOCK - 1;
