// Messages by which the automation acts as a user on a control, posted to
// the control's thread like the input they stand for. They lie in the
// range of registered messages, which no program defines as constants.
#pragma once

#include "ui/winuser.h"

namespace ui {

// wParam: the item index. A user's choice in a list, combo box or list view.
inline constexpr UINT kUserSelectItem = 0xC1F0;
// A double click on the selected item.
inline constexpr UINT kUserDoubleClick = 0xC1F1;
// wParam: +1 (up) or -1 (down). One click on an up-down arrow.
inline constexpr UINT kUserSpin = 0xC1F2;

}  // namespace ui
