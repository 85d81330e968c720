// The object manager's side that processes and threads use.
#pragma once

#include "nt/ob.h"
#include "nt/ps.h"

struct ObpHandleTable;

// As ObCreateObject; `fromPool` FALSE takes the memory from the host heap,
// for the stand-in's own permanent objects (threads it adopts or runs
// itself), which the pool accounting must not see.
NTSTATUS ObpCreateObject(POBJECT_TYPE type, ULONG bodySize, PVOID* object, bool fromPool);

// Drops a reference that is not the object's last and says so; leaves the
// last one alone, for a caller that cannot delete the object where it runs.
bool ObpDereferenceUnlessLast(PVOID object);

ObpHandleTable* ObpCreateHandleTable();
// Closes every handle left, as NtClose would, then frees the table.
void ObpDestroyHandleTable(ObpHandleTable* table);
ObpHandleTable* ObpSystemHandleTable();
