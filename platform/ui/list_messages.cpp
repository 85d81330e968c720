/*
 * Carries out one list operation on strings and a selection that belong to the calling control;
 * nothing is kept here between calls. wParam is read as an item index and lParam as a text before
 * the operation is chosen, and each operation uses only what it needs. A null text where one is
 * required gives -1.
 */
#include "list_messages.h"

#include <cstring>

namespace ui {

LRESULT HandleListOp(ListOp op, StringList& list, int& current, WPARAM wParam, LPARAM lParam) {
  const int index = static_cast<int>(static_cast<LONG>(wParam));
  const char* text = reinterpret_cast<const char*>(lParam);
  switch (op) {
    case ListOp::Add:
      return text != nullptr ? list.Add(text) : -1;
    case ListOp::Insert:
      return text != nullptr ? list.Insert(index, text) : -1;
    case ListOp::Delete:
      if (!list.Delete(index)) return -1;
      // The selection follows its item: with 3 selected, deleting 1 makes it 2, deleting 3 makes
      // it -1 and deleting 5 leaves it.
      if (current == index) current = -1;
      else if (current > index) --current;
      return list.Count();
    case ListOp::Reset:
      list.Clear();
      current = -1;
      return 0;
    case ListOp::Count:
      return list.Count();
    case ListOp::GetText:
      if (!list.Valid(index) || text == nullptr) return -1;
      // No buffer size is passed, so the caller must provide the text length plus one: "abc"
      // writes four bytes and returns 3.
      std::memcpy(reinterpret_cast<char*>(lParam), list.At(index).text.c_str(), list.At(index).text.size() + 1);
      return static_cast<LRESULT>(list.At(index).text.size());
    case ListOp::GetTextLength:
      return list.Valid(index) ? static_cast<LRESULT>(list.At(index).text.size()) : -1;
    case ListOp::GetData:
      return list.Valid(index) ? list.At(index).data : -1;
    case ListOp::SetData:
      if (!list.Valid(index)) return -1;
      list.At(index).data = lParam;
      return 0;
    case ListOp::FindExact:
      return text != nullptr ? list.FindExact(index, text) : -1;
    case ListOp::FindPrefix:
      return text != nullptr ? list.FindPrefix(index, text) : -1;
  }
  return -1;
}

}  // namespace ui
