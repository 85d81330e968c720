// The tooltip control: tools with their texts, active or not, and the mouse
// messages relayed to it.
#include "builtin_classes.h"
#include "tooltip_state.h"
#include "ui/controls.h"

namespace ui {

std::unique_ptr<ControlState> MakeToolTipState() { return std::make_unique<ToolTipState>(); }

LRESULT CALLBACK ToolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = ControlOf<ToolTipState>(hwnd);
  if (state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case TTM_ACTIVATE:
      // Only the flag changes; the tools stay registered while the tip is inactive.
      state->active = wParam != 0;
      return 0;
    case TTM_ADDTOOLA:
    case TTM_UPDATETIPTEXTA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
      if (info == nullptr) return FALSE;
      // The callback marker and resource ids are not pointers to text, and reading them as strings
      // would fault. They are stored as an empty text, like a null pointer.
      const std::string text = info->lpszText != nullptr && info->lpszText != LPSTR_TEXTCALLBACKA &&
                                       IS_INTRESOURCE(info->lpszText) == false
                                   ? info->lpszText
                                   : "";
      // Window and id together identify a tool. Adding a known one overwrites its text and flags
      // instead of making a duplicate, while a text update keeps the flags.
      for (ToolTipTool& tool : state->tools) {
        if (tool.window == info->hwnd && tool.id == info->uId) {
          tool.text = text;
          if (message == TTM_ADDTOOLA) tool.flags = info->uFlags;
          return TRUE;
        }
      }
      // An update never creates a tool.
      if (message == TTM_UPDATETIPTEXTA) return FALSE;
      state->tools.push_back(ToolTipTool{info->hwnd, info->uId, text, info->uFlags});
      return TRUE;
    }
    case TTM_DELTOOLA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
      if (info != nullptr) {
        // Deleting an unknown tool changes nothing.
        std::erase_if(state->tools,
                      [&](const ToolTipTool& t) { return t.window == info->hwnd && t.id == info->uId; });
      }
      return 0;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(state->tools.size());
    case TTM_RELAYEVENT:
      // The relayed message itself is not examined, only counted.
      ++state->relayedEvents;
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace ui
