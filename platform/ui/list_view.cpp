// The report-style list view: columns with widths, rows of texts, the
// selection, the extended styles, and drawing locked with WM_SETREDRAW.
#include <algorithm>
#include <cstring>

#include "builtin_classes.h"
#include "ui/controls.h"
#include "list_view_state.h"
#include "user_input.h"

namespace ui {
namespace {

ListViewState* StateOf(HWND hwnd) { return ControlOf<ListViewState>(hwnd); }

// Stores one cell, growing the row as needed: setting column 2 of a row with one text leaves three
// texts, the middle one empty. A null text is stored as empty, and a negative column is ignored.
void SetCell(ListViewRow& row, int column, const char* text) {
  if (column < 0) return;
  if (row.texts.size() <= static_cast<std::size_t>(column)) row.texts.resize(static_cast<std::size_t>(column) + 1);
  row.texts[static_cast<std::size_t>(column)] = text != nullptr ? text : "";
}

// Puts a new row before `iItem`, or at the nearest end when that lies outside the list: 20 in a
// list of 3 appends and returns 3. Callers should use the returned index, not the one they asked
// for. The text always goes to column 0, whatever `iSubItem` says.
LRESULT InsertItem(HWND hwnd, ListViewState& state, const LVITEMA& item) {
  int index = std::clamp(item.iItem, 0, static_cast<int>(state.rows.size()));
  ListViewRow row;
  if ((item.mask & LVIF_TEXT) != 0) SetCell(row, 0, item.pszText);
  if ((item.mask & LVIF_PARAM) != 0) row.data = item.lParam;
  // Only the bits named in `stateMask` are taken over; the rest of a new row's state stays 0.
  if ((item.mask & LVIF_STATE) != 0) row.state = item.state & item.stateMask;
  state.rows.insert(state.rows.begin() + index, std::move(row));
  NoteRepaint(hwnd);
  return index;
}

bool ValidRow(const ListViewState& state, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < state.rows.size();
}

// Changes the masked state bits of one row, or of every row when `index` is -1. Bits outside
// `mask` survive: state 3 with value 0 and mask 2 becomes 1. Another index outside the list
// changes no row.
void SetState(HWND hwnd, ListViewState& state, int index, UINT value, UINT mask) {
  auto apply = [&](int i) {
    ListViewRow& row = state.rows[static_cast<std::size_t>(i)];
    const UINT old = row.state;
    row.state = (row.state & ~mask) | (value & mask);
    // The parent hears only of rows whose state really changed, so clearing the selection of a
    // long list reports just the rows that had it. The new state is already stored when the
    // notification goes out.
    if (row.state != old) {
      NMLISTVIEW change{};
      change.iItem = i;
      change.uNewState = row.state;
      change.uOldState = old;
      change.uChanged = LVIF_STATE;
      change.lParam = row.data;
      NotifyParent(hwnd, change.hdr, LVN_ITEMCHANGED);
    }
  };
  if (index == -1) {
    for (int i = 0; i < static_cast<int>(state.rows.size()); ++i) apply(i);
  } else if (ValidRow(state, index)) {
    apply(index);
  }
  NoteRepaint(hwnd);
}

}  // namespace

std::unique_ptr<ControlState> MakeListViewState() { return std::make_unique<ListViewState>(); }

// Answers the list view messages from the stored columns and rows. Most messages carry the row or
// column in wParam, but inserting, LVM_SETITEMA and LVM_GETITEMA take the row from the structure
// in lParam, so `index` means nothing for them.
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ListViewState* state = StateOf(hwnd);
  Window* window = FindWindowRecord(hwnd);
  if (state == nullptr || window == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  const int index = static_cast<int>(static_cast<LONG>(wParam));
  switch (message) {
    case LVM_INSERTCOLUMNA: {
      const auto* column = reinterpret_cast<const LVCOLUMNA*>(lParam);
      if (column == nullptr) return -1;
      // A position past the end appends, so a caller can pass a large number to add columns in
      // order; the answer is the position really used.
      const int at = std::clamp(index, 0, static_cast<int>(state->columns.size()));
      ListViewColumn added;
      // Without LVCF_TEXT or LVCF_WIDTH the column keeps its defaults, an empty title and width 0.
      if ((column->mask & LVCF_TEXT) != 0 && column->pszText != nullptr) added.title = column->pszText;
      if ((column->mask & LVCF_WIDTH) != 0) added.width = column->cx;
      state->columns.insert(state->columns.begin() + at, added);
      NoteRepaint(hwnd);
      return at;
    }
    case LVM_DELETECOLUMN:
      if (index < 0 || static_cast<std::size_t>(index) >= state->columns.size()) return FALSE;
      state->columns.erase(state->columns.begin() + index);
      NoteRepaint(hwnd);
      return TRUE;
    case LVM_SETCOLUMNWIDTH:
      if (index < 0 || static_cast<std::size_t>(index) >= state->columns.size()) return FALSE;
      state->columns[static_cast<std::size_t>(index)].width = static_cast<int>(LOWORD(lParam));
      NoteRepaint(hwnd);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      if (index < 0 || static_cast<std::size_t>(index) >= state->columns.size()) return 0;
      return state->columns[static_cast<std::size_t>(index)].width;
    case LVM_INSERTITEMA:
      if (lParam == 0) return -1;
      return InsertItem(hwnd, *state, *reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_SETITEMA:
    case LVM_SETITEMTEXTA: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (item == nullptr) return FALSE;
      // The two messages share this code but name the row differently: LVM_SETITEMA in the
      // structure, LVM_SETITEMTEXTA in wParam.
      const int row = message == LVM_SETITEMA ? item->iItem : index;
      if (!ValidRow(*state, row)) return FALSE;
      ListViewRow& target = state->rows[static_cast<std::size_t>(row)];
      // LVM_SETITEMTEXTA writes the text without looking at `mask`, which its callers need not
      // fill in; LVM_SETITEMA writes only the fields the mask names.
      if (message == LVM_SETITEMTEXTA || (item->mask & LVIF_TEXT) != 0) SetCell(target, item->iSubItem, item->pszText);
      if (message == LVM_SETITEMA && (item->mask & LVIF_PARAM) != 0) target.data = item->lParam;
      NoteRepaint(hwnd);
      return TRUE;
    }
    case LVM_GETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      if (item == nullptr || !ValidRow(*state, index)) return 0;
      const auto& texts = state->rows[static_cast<std::size_t>(index)].texts;
      // A row holds texts only up to the last column that was set, so a column beyond them reads
      // as empty instead of failing.
      const std::string text =
          item->iSubItem >= 0 && static_cast<std::size_t>(item->iSubItem) < texts.size() ? texts[static_cast<std::size_t>(item->iSubItem)] : "";
      return CopyTextOut(text, item->pszText, item->cchTextMax);
    }
    case LVM_GETITEMA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      if (item == nullptr || !ValidRow(*state, item->iItem)) return FALSE;
      const ListViewRow& row = state->rows[static_cast<std::size_t>(item->iItem)];
      // The mask decides what is filled in; other fields of the caller's structure stay untouched.
      if ((item->mask & LVIF_PARAM) != 0) item->lParam = row.data;
      if ((item->mask & LVIF_STATE) != 0) item->state = row.state & item->stateMask;
      if ((item->mask & LVIF_TEXT) != 0) {
        const std::string text = static_cast<std::size_t>(item->iSubItem) < row.texts.size() ? row.texts[static_cast<std::size_t>(item->iSubItem)] : "";
        CopyTextOut(text, item->pszText, item->cchTextMax);
      }
      return TRUE;
    }
    case LVM_DELETEITEM:
      if (!ValidRow(*state, index)) return FALSE;
      state->rows.erase(state->rows.begin() + index);
      state->topIndex = std::min(state->topIndex, static_cast<int>(state->rows.size()));
      NoteRepaint(hwnd);
      return TRUE;
    case LVM_DELETEALLITEMS:
      state->rows.clear();
      state->topIndex = 0;
      NoteRepaint(hwnd);
      return TRUE;
    case LVM_GETITEMCOUNT:
      return static_cast<LRESULT>(state->rows.size());
    case LVM_ENSUREVISIBLE: {
      if (!ValidRow(*state, index)) return FALSE;
      // Scrolls no further than needed. With 4 rows per page and top row 0, asking for row 9 makes
      // the top 9 - 4 + 1 = 6; asking then for row 7 changes nothing, and for row 2 makes the top
      // 2.
      const int perPage = state->RowsPerPage(*window);
      if (index < state->topIndex) state->topIndex = index;
      if (index >= state->topIndex + perPage) state->topIndex = index - perPage + 1;
      NoteRepaint(hwnd);
      return TRUE;
    }
    case LVM_GETTOPINDEX:
      return state->topIndex;
    case LVM_GETCOUNTPERPAGE:
      return state->RowsPerPage(*window);
    case LVM_SETITEMSTATE: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (item == nullptr) return FALSE;
      SetState(hwnd, *state, index, item->state, item->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      return ValidRow(*state, index) ? static_cast<LRESULT>(state->rows[static_cast<std::size_t>(index)].state & lParam) : 0;
    case LVM_GETNEXTITEM: {
      // The search begins after the given row, so -1 starts at the first one and passing each
      // answer back in walks all matches. LVNI_SELECTED is the only filter applied; without it the
      // next row is the answer.
      for (int i = index + 1; i < static_cast<int>(state->rows.size()); ++i) {
        if ((LOWORD(lParam) & LVNI_SELECTED) == 0 || (state->rows[static_cast<std::size_t>(i)].state & LVIS_SELECTED) != 0) return i;
      }
      return -1;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD previous = state->extendedStyle;
      // A mask of 0 means all bits, so the new style replaces the old one whole; otherwise bits
      // outside the mask are kept.
      const DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
      state->extendedStyle = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
      NoteRepaint(hwnd);
      return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return state->extendedStyle;
    case kUserSelectItem:
      if (!window->enabled || !ValidRow(*state, index)) return 0;
      SetFocus(hwnd);
      // Clearing comes first, as it covers every row and would otherwise undo the new selection.
      // Moving from row 2 to row 5 thus sends the parent two changes, row 2 losing its state and
      // then row 5 gaining it.
      SetState(hwnd, *state, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
      SetState(hwnd, *state, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      return 0;
    // The notification carries no row; the selection has to be read from the list.
    case kUserDoubleClick: {
      if (!window->enabled) return 0;
      NMHDR header{};
      NotifyParent(hwnd, header, NM_DBLCLK);
      return 0;
    }
    // Keys are only reported to the parent; they do not move the selection here.
    case WM_KEYDOWN: {
      NMLVKEYDOWN key{};
      key.wVKey = static_cast<WORD>(wParam);
      NotifyParent(hwnd, key.hdr, LVN_KEYDOWN);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

int ListViewState::RowsPerPage(const Window& window) const {
  // Rows of 16 pixels under a header of 18.
  const LONG height = window.rect.bottom - window.rect.top - 18;
  // A row that fits only in part is not counted: a window 82 high leaves 64, which is 4 rows, and
  // so does one 90 high. The minimum of 1 keeps LVM_ENSUREVISIBLE from setting a top row below the
  // wanted one in a very low window.
  return std::max<int>(1, static_cast<int>(height / 16));
}

}  // namespace ui
