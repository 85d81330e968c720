// The up-down control on its own (no buddy): a position in a range, moved
// one step per click unless the owner refuses the step.
#include <algorithm>

#include "builtin_classes.h"
#include "ui/controls.h"
#include "user_input.h"

namespace ui {
namespace {

struct UpDownState : ControlState {
  int lower = 100;  // the platform's default range runs backwards
  int upper = 0;
  int position = 0;
};

// Orders the bounds first, since std::clamp requires low <= high and the default range of 100 to 0
// would break that.
int Clamp(const UpDownState& state, int value) {
  return std::clamp(value, std::min(state.lower, state.upper), std::max(state.lower, state.upper));
}

void Step(HWND hwnd, Window& window, UpDownState& state, int delta) {
  NMUPDOWN change{};
  change.iPos = state.position;
  change.iDelta = delta;
  // A non-zero answer from the owner cancels the step.
  if (NotifyParent(hwnd, change.hdr, UDN_DELTAPOS) != 0) return;
  // Up always means towards `upper`. In the default range of 100 to 0 an up step therefore
  // subtracts: from position 50 it leads to 49.
  const int direction = state.lower <= state.upper ? 1 : -1;
  int next = state.position + change.iDelta * direction;
  if ((window.style & UDS_WRAP) != 0) {
    const int low = std::min(state.lower, state.upper);
    const int high = std::max(state.lower, state.upper);
    // Passing one end lands exactly on the other, with no remainder carried over: in a range of 0
    // to 10, a step up from 10 gives 11 and then 0.
    if (next > high) next = low;
    if (next < low) next = high;
  }
  // Without UDS_WRAP a step past the end stays at the end, and the parent still gets its scroll
  // messages. The position is stored before they are sent, so a handler that asks for it reads the
  // new one.
  state.position = Clamp(state, next);
  NoteRepaint(hwnd);
  if (window.parent != nullptr) {
    SendMessageA(window.parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, state.position),
                 reinterpret_cast<LPARAM>(hwnd));
    SendMessageA(window.parent, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, state.position),
                 reinterpret_cast<LPARAM>(hwnd));
  }
}

}  // namespace

std::unique_ptr<ControlState> MakeUpDownState() { return std::make_unique<UpDownState>(); }

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  auto* state = ControlOf<UpDownState>(hwnd);
  if (window == nullptr || state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case UDM_SETRANGE:
      // The low word is the upper bound. The cast to short restores the sign: -5 arrives as 65531
      // and becomes -5 again.
      state->upper = static_cast<short>(LOWORD(lParam));
      state->lower = static_cast<short>(HIWORD(lParam));
      // A new range may leave the old position outside, so it is pulled to the nearest bound.
      state->position = Clamp(*state, state->position);
      return 0;
    case UDM_SETRANGE32:
      state->lower = static_cast<int>(wParam);
      state->upper = static_cast<int>(lParam);
      state->position = Clamp(*state, state->position);
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(state->upper, state->lower);
    case UDM_SETPOS: {
      const int previous = state->position;
      state->position = Clamp(*state, static_cast<short>(LOWORD(lParam)));
      NoteRepaint(hwnd);
      return previous;
    }
    case UDM_GETPOS:
      // The position fills the low word and the high word stays zero, so a caller must read the
      // low word as signed to get a negative position back.
      return MAKELONG(state->position, 0);
    case kUserSpin:
      // wParam is unsigned, so it goes through a signed type to recover the -1 of a down click.
      if (window->enabled) Step(hwnd, *window, *state, static_cast<int>(static_cast<LONG_PTR>(wParam)));
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace ui
