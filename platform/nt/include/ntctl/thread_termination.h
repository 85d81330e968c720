// Ending a program thread from outside. A pthread cannot be stopped safely,
// so a terminated thread is only marked: it ends at its next unwind point,
// a wait its program makes through the user-mode layer, by unwinding to its
// start as PsTerminateSystemThread does. Waits in kernel code (a driver's,
// or the I/O manager's on a driver's behalf) are never unwind points, so no
// driver code is unwound. A marked thread that has not ended within a bound
// of real time stops the machine, naming it.
#pragma once

#include <chrono>

#include "nt/ps.h"

namespace ntctl {

// Lets `thread`, whose start takes the unwind, be terminated.
void AllowTermination(PETHREAD thread);

// Marks `thread` to end with `status` and wakes it if it waits at an unwind
// point now; the current thread ends at once. A thread that has ended or is
// marked already is left as it is. FALSE for a thread that was not allowed.
bool TerminateThread(PETHREAD thread, NTSTATUS status);

// The real-time bound between marking and the end: 10 s. Tests shorten it.
void SetTerminationBound(std::chrono::milliseconds bound);

// Unwinds the current thread now if it is marked: for a thread's start,
// before its program's code runs.
void UnwindIfTerminating();

// Makes the current thread's waits an unwind point while the scope lives,
// unless it is unwinding already.
class UnwindPoint {
 public:
  UnwindPoint();
  ~UnwindPoint();
  UnwindPoint(const UnwindPoint&) = delete;
  UnwindPoint& operator=(const UnwindPoint&) = delete;
};

}  // namespace ntctl
