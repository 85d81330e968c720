// The driver's record of one registered component, and the rules by which
// masks, levels and actions change and filter it. Names and tables belong to
// the registering module and are not copied; limits apply where a name is
// used or copied out.
#pragma once

#include "debuglog/log_component.h"
#include "framework/framework_pool.h"
#include "framework/locked_list.h"

struct LogCategorySlot {
  ULONG bit;
  UCHAR flag;  // cleared at registration, read by nothing
  ULONG level;
  const char* shortName;
  const char* longName;
};

struct LogComponent : CPoolObject, CListEntry<LogComponent> {
  const char* longName;
  const char* shortName;
  ULONG categoryCount;
  LogCategorySlot categories[kLogMaximumCategories];
  ULONG actionCount;
  const LogActionDesc* actions;
  LogActionCallback callback;
  ULONG mask;
  UCHAR debugOutput;
  // Every record the driver made, also the deregistered ones, which stay
  // allocated (a walk may still hold one) until the driver unloads.
  LogComponent* nextRecord;
};

// Passes for mask 0 or a mask sharing a bit with the component's.
bool MaskCheck(const LogComponent& component, ULONG mask);
bool LevelCheck(const LogComponent& component, ULONG mask, LONG level);

// The mask takes the value and each category named in it gets level 10.
void SetCategoryMask(LogComponent& component, ULONG mask);
// Every level becomes the value (no cap); the mask all ones
// or, for 0, none.
void SetAllLevels(LogComponent& component, ULONG level);
void SwitchCategory(LogComponent& component, ULONG bit, bool on);
void SetCategoryLevel(LogComponent& component, ULONG bit, ULONG level);
void CallAction(const LogComponent& component, ULONG actionId, const ULONG (&arguments)[3]);

// Copies up to `limit` characters and a NUL into `field` (which holds at
// least limit + 1), so that a long name is cut and every field ends with NUL.
void CopyName(char* field, ULONG limit, const char* name);
