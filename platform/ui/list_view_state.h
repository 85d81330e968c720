// What a report-style list view holds, for the automation and the renderer
// to read.
#pragma once

#include <string>
#include <vector>

#include "window_model.h"

namespace ui {


struct ListViewColumn {
  std::string title;
  int width = 0;
};

struct ListViewRow {
  std::vector<std::string> texts;  // one per column that was set
  LPARAM data = 0;
  UINT state = 0;
};

struct ListViewState : ControlState {
  std::vector<ListViewColumn> columns;
  std::vector<ListViewRow> rows;
  DWORD extendedStyle = 0;
  int topIndex = 0;
  int RowsPerPage(const Window& window) const;
};

}  // namespace ui
