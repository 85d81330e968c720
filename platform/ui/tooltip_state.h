// What a tooltip control holds, for the automation to read.
#pragma once

#include <string>
#include <vector>

#include "window_model.h"

namespace ui {

struct ToolTipTool {
  HWND window;
  UINT_PTR id;  // with TTF_IDISHWND, the tool's own window
  std::string text;
  UINT flags = 0;
};

struct ToolTipState : ControlState {
  bool active = true;
  std::vector<ToolTipTool> tools;
  int relayedEvents = 0;
};

}  // namespace ui
