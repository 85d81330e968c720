// The B1, B2 and B3 protocols of a call, as a PLCI holds them and a
// connection copies them.
#pragma once

#include "ntdef.h"

struct BProtocolWords {
  USHORT b1;
  USHORT b2;
  USHORT b3;
};
