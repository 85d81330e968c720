// The items of a list box or of a combo box's list: texts with item data,
// kept in order or sorted without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/winuser.h"

namespace ui {

struct ListItem {
  std::string text;
  LPARAM data = 0;
};

class StringList {
 public:
  explicit StringList(bool sorted = false) : sorted_(sorted) {}
  void SetSorted(bool sorted) { sorted_ = sorted; }

  // The index the text went to.
  int Add(std::string_view text);
  // At `index` (-1: at the end); -1 for an index past the end.
  int Insert(int index, std::string_view text);
  bool Delete(int index);
  void Clear() { items_.clear(); }

  // Searches start after `after` (-1: from the first) and wrap around; -1
  // when nothing matches. Both compare without regard to case.
  int FindExact(int after, std::string_view text) const;
  int FindPrefix(int after, std::string_view prefix) const;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  const ListItem& At(int index) const { return items_[static_cast<std::size_t>(index)]; }
  ListItem& At(int index) { return items_[static_cast<std::size_t>(index)]; }
  const std::vector<ListItem>& Items() const { return items_; }

 private:
  template <typename Match>
  int Find(int after, Match match) const;

  bool sorted_;
  std::vector<ListItem> items_;
};

}  // namespace ui
