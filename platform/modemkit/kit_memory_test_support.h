// The driver's memory as the kits' tests give it: counted, and refused on
// request.
#pragma once

#include <cstdlib>
#include <map>

#include "ntdef.h"

struct KitMemory {
  static inline std::map<PVOID, ULONG> blocks;
  static inline bool refuse = false;
  static PVOID Alloc(ULONG size) {
    if (refuse) return nullptr;
    PVOID block = std::malloc(size);
    blocks[block] = size;
    return block;
  }
  static ULONG Free(PVOID block) {
    if (blocks.erase(block) == 0) return 0;
    std::free(block);
    return 1;
  }
};
