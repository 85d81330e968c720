// The kernel debugger as seen from the machine: a sink for text and a count
// of breakpoints.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "nt/dbg.h"
#include "ntctl/debugger.h"
#include "ntctl/fatal.h"
#include "ntstatus.h"

namespace {

// The mutex guards output and breakpoints together, while the two flags are atomic because their
// setters do not take the lock.
struct DebuggerSink {
  std::mutex mutex;
  std::string output;
  std::size_t breakpoints = 0;
  std::atomic<bool> echo{false};
  std::atomic<bool> attached{false};
};

// Never destroyed: threads that outlive main may still print.
DebuggerSink& Sink() {
  static auto* sink = new DebuggerSink;
  return *sink;
}

}  // namespace

ULONG DbgPrint(PCSTR Format, ...) {
  va_list args;
  va_start(args, Format);
  va_list again;
  va_copy(again, args);
  // This first pass only measures, and it uses up args, so the second pass needs its own copy. A
  // negative result, meaning a formatting error, leaves text empty and adds nothing to the
  // capture.
  const int length = std::vsnprintf(nullptr, 0, Format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, Format, again);
  va_end(again);

  DebuggerSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  sink.output += text;
  if (sink.echo) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  return STATUS_SUCCESS;
}

void DbgBreakPoint() {
  DebuggerSink& sink = Sink();
  {
    // The count goes up before the attached check, and the lock is released before the assertion
    // can fire.
    std::lock_guard lock(sink.mutex);
    ++sink.breakpoints;
  }
  NT_ASSERT_MSG(sink.attached, "DbgBreakPoint with no kernel debugger attached");
}

namespace ntctl {

std::string DebuggerOutput() {
  DebuggerSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  return sink.output;
}

std::size_t BreakpointCount() {
  DebuggerSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  return sink.breakpoints;
}

// Echo and attached keep their values here, so whoever sets them must reset them separately.
void ClearDebuggerCapture() {
  DebuggerSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  sink.output.clear();
  sink.breakpoints = 0;
}

void SetDebuggerEcho(bool echo) { Sink().echo = echo; }

void SetDebuggerAttached(bool attached) { Sink().attached = attached; }

}  // namespace ntctl
