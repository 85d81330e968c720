/*
 * Keeps the texts in the order given or, when sorted, in an order that ignores case. Add chooses
 * the place itself, while Insert obeys the index even in a sorted list. Both searches share Find
 * and differ only in their match test.
 */
#include "string_list.h"

#include <algorithm>

#include "window_model.h"

namespace ui {

int StringList::Add(std::string_view text) {
  auto at = items_.end();
  if (sorted_) {
    // Equal texts go after those already present: adding "b" to A, B, C returns index 2.
    at = std::upper_bound(items_.begin(), items_.end(), text, [](std::string_view t, const ListItem& item) {
      return CompareTextIgnoringCase(t, item.text) < 0;
    });
  }
  at = items_.insert(at, ListItem{std::string(text), 0});
  return static_cast<int>(at - items_.begin());
}

int StringList::Insert(int index, std::string_view text) {
  if (index == -1) index = Count();
  if (index < 0 || index > Count()) return -1;
  items_.insert(items_.begin() + index, ListItem{std::string(text), 0});
  return index;
}

bool StringList::Delete(int index) {
  if (!Valid(index)) return false;
  items_.erase(items_.begin() + index);
  return true;
}

template <typename Match>
int StringList::Find(int after, Match match) const {
  const int n = Count();
  if (n == 0) return -1;
  // With three items and `after` 1 the order tried is 2, 0, 1, so the starting item is tested
  // last.
  const int start = after >= 0 && after < n ? after + 1 : 0;
  for (int step = 0; step < n; ++step) {
    const int i = (start + step) % n;
    if (match(items_[static_cast<std::size_t>(i)].text)) return i;
  }
  return -1;
}

int StringList::FindExact(int after, std::string_view text) const {
  return Find(after, [&](const std::string& item) { return SameTextIgnoringCase(item, text); });
}

int StringList::FindPrefix(int after, std::string_view prefix) const {
  return Find(after, [&](const std::string& item) {
    return item.size() >= prefix.size() && SameTextIgnoringCase(std::string_view(item).substr(0, prefix.size()), prefix);
  });
}

}  // namespace ui
