// Layer-2 management errors: a one-state table whose only reaction is the
// TEI verification for the errors that may mean a duplicate TEI.
#pragma once

#include "lapd_link.h"
#include "state_table.h"

extern const StateTable* const MdlErrorTable;

// A code without a row is ignored.
void L2MdlErrorHandler(LapdLink& link, USHORT code, ULONG_PTR value);
