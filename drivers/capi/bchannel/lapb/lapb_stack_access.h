// What the LAPB entities need of the connection's stack: posting and
// sending primitives, the connection's link record and binding table, its
// teardown flag, the manufacturer entity's heap and the release reason
// block. Filled by the connection stacks.
#pragma once

#include "ntdef.h"

struct NcciRecord;
struct LapbLinkRecord;

struct LapbStackAccess {
  // Queued on the connection's worker (SyncEntityPost).
  bool (*post)(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data);
  // Dispatched at once in the caller's thread (EntitySend).
  void (*send)(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data);
  LapbLinkRecord* (*linkOf)(NcciRecord* connection);
  // Entry 0..8 of the connection's stack binding table.
  USHORT (*bindingEntry)(NcciRecord* connection, USHORT index);
  bool (*tearingDown)(NcciRecord* connection);
  // The 256-byte heap of the manufacturer entity of the connection's channel.
  void* (*manufacturerHeap)(NcciRecord* connection);
  // An info block with the reason and an empty NCPI, from the application's
  // heap; null when none is left.
  void* (*releaseInfo)(NcciRecord* connection, USHORT reason);
};

extern LapbStackAccess lapbStack;

inline constexpr USHORT BINDING_BELOW_B1 = 0;  // T0
inline constexpr USHORT BINDING_ABOVE_B1 = 1;  // T1
inline constexpr USHORT BINDING_ABOVE_B2 = 3;  // T3
inline constexpr USHORT BINDING_TOP = 8;       // T8

void LapbPost(const LapbLinkRecord& link, USHORT entity, USHORT primitive, ULONG_PTR data = 0);
void LapbSendNow(const LapbLinkRecord& link, USHORT entity, USHORT primitive, ULONG_PTR data = 0);
