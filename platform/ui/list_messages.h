// The item messages list boxes and combo boxes share, under their own codes:
// each control maps its message to one operation on its StringList.
#pragma once

#include "string_list.h"

namespace ui {

enum class ListOp { Add, Insert, Delete, Reset, Count, GetText, GetTextLength, GetData, SetData, FindExact, FindPrefix };

struct ListMessage {
  UINT message;
  ListOp op;
};

// Carries the operation out; `current` is the selection, which deletions
// move. Errors are -1 (LB_ERR and CB_ERR alike).
LRESULT HandleListOp(ListOp op, StringList& list, int& current, WPARAM wParam, LPARAM lParam);

}  // namespace ui
