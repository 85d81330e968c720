// Which entity each level of a connection's stack talks to. The levels are
// 0 = B1, 1 = B2, 2 = B3, 3 = security, 4 = user; a level without entity is
// skipped, and the NCCI entity sits above a stack without a user level.
#pragma once

#include "ntdef.h"

inline constexpr ULONG STACK_LEVELS = 5;
inline constexpr ULONG STACK_BINDING_ENTRIES = 9;
// The entry naming the topmost stacked entity, which takes data requests.
inline constexpr ULONG STACK_BINDING_TOP = 8;

// T(2k) is the entity at or below level k, T(2k+1) the entity above level k.
struct StackBindingTable {
  USHORT entries[STACK_BINDING_ENTRIES];
};

// `levels` holds the entity chosen for each level, or 0.
StackBindingTable StackBindingFill(const USHORT (&levels)[STACK_LEVELS]);

// The entity a level sends upwards to (the NCCI entity above the user
// level), and downwards to (0 below level 0).
USHORT StackBindingAbove(const StackBindingTable& table, ULONG level);
USHORT StackBindingBelow(const StackBindingTable& table, ULONG level);
