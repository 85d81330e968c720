// For the I/O manager: a routine called on each platform thread that ends
// (its start routine returned, PsTerminateSystemThread, or the end of a
// program thread), before the thread object is signalled.
#pragma once

#include "nt/ps.h"

void PspSetThreadExitNotify(void (*notify)(PETHREAD thread));
