// Controls anchored to a window's edges.
#include "afx/control_anchors.h"

#include "ui/controls.h"

// Notes the control's place in client coordinates and the client size it belongs to. Each call
// overwrites that size, so all controls must be added while the window keeps one size.
void ControlAnchors::Add(HWND window, int id, Anchor anchor) {
  RECT client{};
  GetClientRect(window, &client);
  clientWidth_ = client.right;
  clientHeight_ = client.bottom;
  HWND control = GetDlgItem(window, id);
  RECT place{};
  GetWindowRect(control, &place);
  POINT corners[2] = {{place.left, place.top}, {place.right, place.bottom}};
  for (POINT& corner : corners) ScreenToClient(window, &corner);
  controls_.push_back({id, anchor, RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y}});
}

// Works from the recorded places, not the current ones, so repeated sizing adds up no drift: a
// client width going from 200 to 240 and back gives dx 40, then 0, and each control returns to its
// start.
void ControlAnchors::Apply(HWND window, int cx, int cy) const {
  const int dx = cx - clientWidth_;
  const int dy = cy - clientHeight_;
  for (const Anchored& control : controls_) {
    RECT place = control.place;
    switch (control.anchor) {
      case Anchor::KeepRightAndBottom:
        OffsetRect(&place, dx, dy);
        break;
      case Anchor::KeepBottom:
        OffsetRect(&place, 0, dy);
        break;
      case Anchor::Grow:
        place.right += dx;
        place.bottom += dy;
        break;
    }
    MoveWindow(GetDlgItem(window, control.id), place.left, place.top, place.right - place.left,
               place.bottom - place.top, TRUE);
  }
}
