// The management entity: layer class 5 of the layer registry, the trace
// user of layer 1. It turns layer 1's trace records (received and sent
// D-channel frames, activation changes) into trace indications.
#pragma once

#include "ntdef.h"

ULONG_PTR MgmtEntity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data);

// Once, when the driver loads: the management entity and the manufacturer
// requests.
void InstallManufacturer();
