/*
 * Finds the row for a state and an event in a machine's table and runs its action. StateTableFind
 * does the search for the three ways of stepping, which differ in how they write the state. In
 * each the action runs before the next state is stored, so it still sees the old one.
 */
#include "state_table.h"

const StateTableRow* StateTableFind(const StateTable* table, USHORT state, USHORT event) {
  const StateTableRow* section = table;
  while (section->nextState != state && section->event != 0) {
    // The row count gives the distance to the next header: a section of 2 rows is 3 entries long.
    section += 1 + section->event;
  }
  // The count decides, not the state: the terminator carries state 0 and so also ends a search for
  // state 0.
  if (section->event == 0) {
    return nullptr;
  }
  const StateTableRow* row = section + 1;
  while (row->action != nullptr && row->event != event) {
    ++row;
  }
  return row->action != nullptr ? row : nullptr;
}

bool StateTableStep(const StateTable* table, USHORT& state, USHORT event, void* machine, ULONG_PTR value) {
  const StateTableRow* row = StateTableFind(table, state, event);
  if (row == nullptr) {
    return false;
  }
  row->action(machine, value);
  // Replaces whatever the action itself may have stored in the state.
  state = row->nextState;
  return true;
}

void StateTableRunFollowUps(const StateTable* table, USHORT& state, USHORT& followUp, USHORT noFollowUp,
                            USHORT event, void* machine, ULONG_PTR value) {
  for (;;) {
    // Cleared before the lookup, so that a value left from an earlier round or call is not taken
    // for a new follow-up.
    followUp = noFollowUp;
    const StateTableRow* row = StateTableFind(table, state, event);
    if (row == nullptr) {
      return;
    }
    row->action(machine, value);
    if (followUp == noFollowUp) {
      state = row->nextState;
      return;
    }
    event = followUp;
  }
}

bool StateTableStepMasked(const StateTable* table, USHORT& state, USHORT mask, USHORT event, void* machine,
                          ULONG_PTR value) {
  const StateTableRow* row = StateTableFind(table, static_cast<USHORT>(state & mask), event);
  if (row == nullptr) {
    return false;
  }
  row->action(machine, value);
  // State 0x12 with mask 0xF0 and next state 0x20 gives 0x02 | 0x20 = 0x22.
  state = static_cast<USHORT>((state & ~mask) | (row->nextState & mask));
  return true;
}
