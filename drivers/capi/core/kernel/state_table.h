// The one table format of every protocol machine of the driver, its lookup
// and the three ways a machine drives it.
#pragma once

#include "ntdef.h"

// Called for the row found: (machine record, value of the event). What the
// value carries (a frame, a parameter, a buffer) is the machine's business.
using StateAction = void (*)(void* machine, ULONG_PTR value);

// A table is a run of entries: each section is a header entry followed by
// its rows, and a header with row count 0 ends the table. A header has the
// size of a row and a null action, so a row scan that runs past the last row
// of its section stops on the next header.
struct StateTableRow {
  USHORT event;        // in a section header: the row count
  USHORT nextState;    // in a section header: the section's state
  StateAction action;  // null in a section header, never null in a row
};

using StateTable = StateTableRow;

constexpr StateTableRow StateTableSection(USHORT rowCount, USHORT state) { return {rowCount, state, nullptr}; }

inline constexpr StateTableRow StateTableTerminator{0, 0, nullptr};

// The first row of the first section of `state` whose event is `event`, or
// null. Only the first section of a state is searched.
const StateTableRow* StateTableFind(const StateTable* table, USHORT state, USHORT event);

// Single step: on a row the action runs and the state becomes the row's next
// state; without one nothing happens. Returns whether a row was found.
bool StateTableStep(const StateTable* table, USHORT& state, USHORT event, void* machine, ULONG_PTR value);

// Follow-up loop: `followUp` is the machine record's follow-up field. An
// action that stores a follow-up keeps the state it left and the loop runs
// again with the follow-up as the event, in that state.
void StateTableRunFollowUps(const StateTable* table, USHORT& state, USHORT& followUp, USHORT noFollowUp,
                            USHORT event, void* machine, ULONG_PTR value);

// Split state: `state` carries several sub-states; the table is looked up
// with the state masked to `mask` and only those bits take the next state.
bool StateTableStepMasked(const StateTable* table, USHORT& state, USHORT mask, USHORT event, void* machine,
                          ULONG_PTR value);
