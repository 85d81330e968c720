// The debugger sink: what DbgPrint wrote and how often DbgBreakPoint hit.
#pragma once

#include <cstddef>
#include <string>

namespace ntctl {

// Everything DbgPrint wrote since the last clear, in order.
std::string DebuggerOutput();
std::size_t BreakpointCount();
void ClearDebuggerCapture();

// Echo DbgPrint text to stderr as well (off by default).
void SetDebuggerEcho(bool echo);
// With a debugger attached DbgBreakPoint is recorded and returns; without
// one it stops the machine (the default).
void SetDebuggerAttached(bool attached);

}  // namespace ntctl
