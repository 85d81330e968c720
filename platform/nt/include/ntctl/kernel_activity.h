// What still runs or is due to run in the kernel: the platform threads that
// have not ended, the DPCs in the queue and the timers that are set. The
// machine's shutdown check names them, since each would run code of a
// driver that is gone.
#pragma once

#include <string>
#include <vector>

namespace ntctl {

// The names of the platform threads (system and program threads) that have
// not ended, in the order they started; the stand-in's own service threads
// are not among them.
std::vector<std::string> LiveThreadNames();

// A DPC in the queue or a timer on the clock: the object and the routine
// that would run (a timer without a DPC has none).
struct PendingCall {
  const void* Object;
  const void* Routine;
};
std::vector<PendingCall> QueuedDpcs();
std::vector<PendingCall> SetTimers();

}  // namespace ntctl
