// The anchoring of the resizing kit: when a window's client area changes
// size, each registered control keeps its distance to the right and bottom
// edges, to the bottom edge only, or grows with the window.
#pragma once

#include <vector>

#include "ui/winuser.h"

enum class Anchor { KeepRightAndBottom, KeepBottom, Grow };

class ControlAnchors {
 public:
  // Remembers the control's place in the window's client area as it is now.
  void Add(HWND window, int id, Anchor anchor);
  // Moves the controls for the client size cx by cy.
  void Apply(HWND window, int cx, int cy) const;

 private:
  struct Anchored {
    int id;
    Anchor anchor;
    RECT place;
  };
  std::vector<Anchored> controls_;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
};
