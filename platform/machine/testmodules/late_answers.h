// Requests a test driver answers later: each waits in a queue, cancellable,
// until a system thread of the driver completes it kLateAnswerDelay after
// it arrived (requests arriving meanwhile go with it).
#pragma once

#include "nt/io.h"

namespace machinetest {

// Starts the driver's answering thread.
NTSTATUS StartLateAnswers();
// Ends the thread and returns once it has ended. No request waits then:
// the driver unloads only once its files are closed.
void StopLateAnswers();
// Leaves `irp` pending; the thread completes it with `answer` in its buffer.
NTSTATUS AnswerLater(PIRP irp, ULONG answer);

}  // namespace machinetest
