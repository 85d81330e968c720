// A program's windows shown on the screen: the program runs on a thread of
// its own while Qt shows its top-level windows as they come and go and asks
// the user its message boxes.
#pragma once

#include <functional>
#include <string>

namespace ui::qt {

// Runs `program` (which runs the machine's program named `programName`) and
// returns its result; Qt's loop ends with it.
int RunWithWindows(const std::string& programName, const std::function<int()>& program);

}  // namespace ui::qt
