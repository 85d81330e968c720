// Layer class 3 of the layer registry: the four call records of the
// controller as instances bound to the signalling links, and their handler.
#pragma once

#include "ntdef.h"

struct AdapterRecord;

// L3Entity primitives besides the link's and the timers'.
inline constexpr USHORT L3_START_UP = 10;

ULONG_PTR L3Entity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data);

// After the links: four instances spread over the signalling links, the
// first of each link registered as its user.
void CreateLayer3Instances(AdapterRecord* controller);

// Once, when the driver loads: the layer class, and the D-channel stack
// built with layer 3.
void InstallLayer3();
