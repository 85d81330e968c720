// The one output channel of the server process: an unnamed mutex makes one
// poll thread at a time the owner, the owner's callback is the current
// target, and every decoded line goes to it with a time stamp.
#pragma once

#include "brel_gui.h"

namespace dchmon {

// Takes a reference on the channel; the first creates its mutex. False when
// the mutex could not be created.
bool monOutInit();
// Drops a reference; the last closes the mutex.
void monOutExit();
// Waits at most 10 s for the channel and makes target the current target;
// false after a time-out or any other outcome of the wait, and the caller
// sends nothing.
bool monOutAlloc(IBrelGui* target);
// Clears the target and gives the channel up.
void monOutFree();

// Sends one line to the current target, stamped with the time now. A line
// that cannot be delivered is lost; only the debugger hears of it.
void WriteStringOutput(const char* text);
// The decoders' way out: text is one formatted line.
void monOutPrintf(const char* text);

}  // namespace dchmon
