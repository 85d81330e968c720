// Static texts, icons and owner-drawn statics.
#include "builtin_classes.h"
#include "owner_draw.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/resources.h"

namespace ui {
namespace {

struct StaticState : ControlState {
  // Held but never freed here; a replaced image goes back to the caller.
  HANDLE image = nullptr;
};

}  // namespace

std::unique_ptr<ControlState> MakeStaticState() { return std::make_unique<StaticState>(); }

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  auto* state = ControlOf<StaticState>(hwnd);
  if (window == nullptr || state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      // An icon static of a template names its icon in the program's resources.
      if ((window->style & SS_TYPEMASK) == SS_ICON && !window->text.empty()) {
        // The window text serves as the icon's resource name, so an icon static created without
        // text starts with no image.
        state->image = LoadIconA(window->instance, window->text.c_str());
      }
      return 0;
    case STM_SETICON:
    case STM_SETIMAGE: {
      HANDLE previous = state->image;
      // STM_SETICON carries the handle in wParam, while STM_SETIMAGE carries it in lParam.
      state->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? static_cast<LPARAM>(wParam) : lParam);
      NoteRepaint(hwnd);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(state->image);
    case WM_LBUTTONDOWN:
      // Without SS_NOTIFY in its style a static swallows clicks silently.
      if (window->enabled && (window->style & SS_NOTIFY) != 0) NotifyParentCommand(hwnd, STN_CLICKED);
      return 0;
    case WM_PAINT:
      // The type bits hold one number rather than separate flags, so they are masked and compared
      // as a whole. Other static types draw nothing here.
      if ((window->style & SS_TYPEMASK) == SS_OWNERDRAW) PaintOwnerDrawn(hwnd, ODT_STATIC);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace ui
