/*
 * Changes and tests a component's mask and category levels, and passes actions to its callback.
 * Above level 0 a category lets a message through only if its bit is in the mask and its slot's
 * level is high enough, so the setters work on both. Nothing here takes a lock.
 */
#include "log_component_record.h"

namespace {

// Works in any slot order. Null means that no slot has this bit; the setters then still change the
// mask.
LogCategorySlot* FindLinear(LogComponent& component, ULONG bit) {
  for (ULONG i = 0; i < component.categoryCount; ++i) {
    if (component.categories[i].bit == bit) return &component.categories[i];
  }
  return nullptr;
}

// The slots are in ascending order of their bits; the search is the
// system's own, including its last step that looks only at the upper bound.
const LogCategorySlot* FindBinary(const LogComponent& component, ULONG bit) {
  if (component.categoryCount == 0) return nullptr;
  ULONG lo = 0;
  ULONG hi = component.categoryCount - 1;
  for (;;) {
    ULONG m = (lo + hi) / 2;
    if (component.categories[m].bit == bit) return &component.categories[m];
    // When lo and hi are neighbours, m equals lo and the range can shrink no further, so this exit
    // ends the loop. With bits 1, 2, 4 and a search for 4, m is 1, lo becomes 1, m is 1 again, and
    // slot 2 is found here.
    if (m == lo) return component.categories[hi].bit == bit ? &component.categories[hi] : nullptr;
    if (component.categories[m].bit <= bit) {
      lo = m;
    } else {
      hi = m;
    }
  }
}

}  // namespace

bool MaskCheck(const LogComponent& component, ULONG mask) { return mask == 0 || (mask & component.mask) != 0; }

bool LevelCheck(const LogComponent& component, ULONG mask, LONG level) {
  if (level < 0) return false;
  if (level == 0) return true;
  // The cap lets a slot at the maximum pass any positive level.
  const ULONG wanted = static_cast<ULONG>(level) > kLogMaximumLevel ? kLogMaximumLevel : static_cast<ULONG>(level);
  const ULONG componentMask = component.mask;
  // Mask 0 asks about all categories switched on in the component; one slot with a sufficient
  // level is enough.
  const ULONG bits = mask != 0 ? mask & componentMask : componentMask;
  for (ULONG i = 0; i < 32; ++i) {
    const ULONG bit = 1u << i;
    if ((bits & bit) == 0) continue;
    const LogCategorySlot* slot = FindBinary(component, bit);
    if (slot != nullptr && slot->level >= wanted) return true;
  }
  return false;
}

void SetCategoryMask(LogComponent& component, ULONG mask) {
  component.mask = mask;
  for (ULONG i = 0; i < 32; ++i) {
    const ULONG bit = 1u << i;
    if ((mask & bit) == 0) continue;
    // Categories left out of the mask keep their old level.
    if (LogCategorySlot* slot = FindLinear(component, bit)) slot->level = kLogMaximumLevel;
  }
}

void SetAllLevels(LogComponent& component, ULONG level) {
  for (ULONG i = 0; i < component.categoryCount; ++i) component.categories[i].level = level;
  component.mask = level != 0 ? 0xFFFFFFFF : 0;
}

void SwitchCategory(LogComponent& component, ULONG bit, bool on) {
  component.mask = on ? component.mask | bit : component.mask & ~bit;
  if (LogCategorySlot* slot = FindLinear(component, bit)) slot->level = on ? kLogMaximumLevel : 0;
}

void SetCategoryLevel(LogComponent& component, ULONG bit, ULONG level) {
  if (LogCategorySlot* slot = FindLinear(component, bit)) slot->level = level;
  component.mask = level != 0 ? component.mask | bit : component.mask & ~bit;
}

// An unknown id still reaches the callback, with value 0; of duplicate ids the first row counts.
void CallAction(const LogComponent& component, ULONG actionId, const ULONG (&arguments)[3]) {
  if (component.callback == nullptr) return;
  ULONG value = 0;
  for (ULONG i = 0; i < component.actionCount; ++i) {
    if (component.actions[i].actionId == actionId) {
      value = component.actions[i].value;
      break;
    }
  }
  component.callback(actionId, value, arguments[0], arguments[1], arguments[2]);
}

void CopyName(char* field, ULONG limit, const char* name) {
  ULONG i = 0;
  for (; name != nullptr && i < limit && name[i] != '\0'; ++i) field[i] = name[i];
  // Clears the rest up to and including field[limit], so a null name gives an all-NUL field.
  for (; i <= limit; ++i) field[i] = '\0';
}
