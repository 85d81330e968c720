/*
 * Turns a status into a C++ exception; control never returns.
 */
#include "nt/ex.h"

void ExRaiseStatus(NTSTATUS Status) { throw NtStatusException{Status}; }
