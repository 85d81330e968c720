/*
 * Works out each level's neighbours in two passes, upwards for the entity at or below and
 * downwards for the entity above, so that the two lookups only index the table.
 */
#include "stack_binding.h"

#include "entity_message.h"

StackBindingTable StackBindingFill(const USHORT (&levels)[STACK_LEVELS]) {
  StackBindingTable table{};
  USHORT below = ENTITY_NONE;
  for (ULONG k = 0; k < STACK_LEVELS; ++k) {
    if (levels[k] != ENTITY_NONE) below = levels[k];
    table.entries[2 * k] = below;
  }
  USHORT above = levels[STACK_LEVELS - 1] != ENTITY_NONE ? levels[STACK_LEVELS - 1] : USHORT{ENTITY_NCCI};
  for (ULONG k = STACK_LEVELS - 1; k-- > 0;) {
    table.entries[2 * k + 1] = above;
    // Updated after the entry is written, so that a level does not become its own upper neighbour.
    if (levels[k] != ENTITY_NONE) above = levels[k];
  }
  return table;
}

USHORT StackBindingAbove(const StackBindingTable& table, ULONG level) {
  return level + 1 < STACK_LEVELS ? table.entries[2 * level + 1] : USHORT{ENTITY_NCCI};
}

USHORT StackBindingBelow(const StackBindingTable& table, ULONG level) {
  // The even entry of the level underneath: level 3 reads entry 4, which belongs to level 2.
  return level == 0 ? USHORT{ENTITY_NONE} : table.entries[2 * level - 2];
}
