// Names of IP protocols and of well-known TCP ports; nullptr for a number
// the tables do not hold.
#pragma once

#include "ntdef.h"

const char* IpProtocolName(UCHAR protocol);
const char* TcpPortName(USHORT port);
