/*
 * Zeroes a send block, then points its header at its own messageNumber; the reverse order would
 * wipe the pointer.
 */
#include <cstring>

#include "entity_message.h"

void SendBlockClear(SendBlock* block) {
  std::memset(block, 0, sizeof *block);
  block->header = reinterpret_cast<UCHAR*>(&block->messageNumber);
}
