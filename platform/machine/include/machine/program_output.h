// What programs write beside their console: their standard error, kept per
// program, and their debugger text (OutputDebugString) with the thread and
// module that wrote it, for tests to read and `sorvant --debug-output` to
// print.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nt/ps.h"

namespace machine {

struct DebugOutputLine {
  std::string Program;  // the process's image name
  ULONG ThreadId;
  std::string Module;  // the module whose code called OutputDebugString (from its return address)
  std::string Text;
};

void RecordDebugOutput(PEPROCESS process, ULONG threadId, std::string module, std::string text);
std::vector<DebugOutputLine> DebugOutputLines();
void ClearDebugOutput();
// Called with every line as it is written; an empty function stops it.
void SetDebugOutputSink(std::function<void(const DebugOutputLine&)> sink);

void RecordStandardError(PEPROCESS process, std::string_view text);
// Everything the program of that image name wrote to its standard error,
// over all its runs, in order.
std::string StandardErrorOf(std::string_view program);
void ClearStandardError();

}  // namespace machine
