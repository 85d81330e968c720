// What still runs or is due to run in the kernel: the platform threads that
// have not ended, the DPCs in the queue and the timers that are set; and the
// ended threads whose objects someone still holds. The machine's shutdown
// check names them, since each would run code of a driver that is gone or
// holds memory nobody will free.
#pragma once

#include <string>
#include <vector>

namespace ntctl {

// The names of the platform threads (system and program threads) that have
// not ended, in the order they started; the stand-in's own service threads
// are not among them.
std::vector<std::string> LiveThreadNames();

// The names of the threads that have ended but whose thread object is still
// referenced: a reference taken or a handle opened and never dropped. Threads
// that have just ended are waited for first, as each drops its own reference
// just after its waiters see it end.
std::vector<std::string> EndedThreadsStillReferenced();

// A DPC in the queue or a timer on the clock: the object and the routine
// that would run (a timer without a DPC has none).
struct PendingCall {
  const void* Object;
  const void* Routine;
};
std::vector<PendingCall> QueuedDpcs();
std::vector<PendingCall> SetTimers();

}  // namespace ntctl
