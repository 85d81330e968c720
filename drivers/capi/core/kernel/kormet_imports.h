// The debug-log driver's operations that the driver imports by name. The
// machine's loader stores each export's address in its slot before the
// driver's entry runs; the driver never links the debug-log driver itself.
// An empty slot means the debug-log driver is not there.
#pragma once

#include "debuglog/log_exports.h"

struct KormetImports {
  decltype(&::KormetRegister) KormetRegister;
  decltype(&::KormetDeRegister) KormetDeRegister;
  decltype(&::KormetPrintf) KormetPrintf;
  decltype(&::KormetHexDump) KormetHexDump;
};

extern KormetImports kormetImports;
