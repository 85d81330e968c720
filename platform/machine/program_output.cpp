// Captured standard error and debugger text of programs.
#include "machine/program_output.h"

#include <map>
#include <mutex>

namespace machine {
namespace {

struct Captures {
  std::mutex lock;
  std::vector<DebugOutputLine> debug;
  std::function<void(const DebugOutputLine&)> sink;
  std::map<std::string, std::string, std::less<>> standardError;
};

Captures& State() {
  // Not deleted, so text recorded during static destruction still has a place to go.
  static auto* captures = new Captures;
  return *captures;
}

}  // namespace

void RecordDebugOutput(PEPROCESS process, ULONG threadId, std::string module, std::string text) {
  DebugOutputLine line{process->ImageFileName, threadId, std::move(module), std::move(text)};
  std::function<void(const DebugOutputLine&)> sink;
  {
    std::lock_guard guard(State().lock);
    State().debug.push_back(line);
    // The sink is copied under the lock and called after it is released, so it may itself read or
    // clear the captured lines without deadlock. A sink replaced in between can still receive this
    // line.
    sink = State().sink;
  }
  if (sink) sink(line);
}

std::vector<DebugOutputLine> DebugOutputLines() {
  std::lock_guard guard(State().lock);
  return State().debug;
}

void ClearDebugOutput() {
  std::lock_guard guard(State().lock);
  State().debug.clear();
}

void SetDebugOutputSink(std::function<void(const DebugOutputLine&)> sink) {
  std::lock_guard guard(State().lock);
  State().sink = std::move(sink);
}

void RecordStandardError(PEPROCESS process, std::string_view text) {
  std::lock_guard guard(State().lock);
  // Text is kept by image name, so processes running the same program add to one string, which
  // stays after they end.
  State().standardError[process->ImageFileName] += text;
}

std::string StandardErrorOf(std::string_view program) {
  std::lock_guard guard(State().lock);
  // Looks up without adding an entry; the map's std::less<> lets it compare the string_view
  // directly.
  auto found = State().standardError.find(program);
  return found == State().standardError.end() ? std::string() : found->second;
}

void ClearStandardError() {
  std::lock_guard guard(State().lock);
  State().standardError.clear();
}

}  // namespace machine
