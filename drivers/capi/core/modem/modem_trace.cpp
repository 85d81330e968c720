/*
 * Builds tagged argument lists on the stack for TracePrintf, each opened by the class mask and
 * closed by TRACE_TAG_END.
 */
#include "modem_trace.h"

#include <array>

#include "trace_printf.h"

void ModemTrace(ULONG classMask, const char* text, std::initializer_list<ULONG> numbers) {
  std::array<ULONG_PTR, 11> list{TRACE_LIST_WITH_MASK, classMask, TRACE_TAG_TEXT, reinterpret_cast<ULONG_PTR>(text)};
  size_t used = 4;
  for (ULONG number : numbers) {
    // Three numbers fill slots 4 to 9 and leave slot 10 for the end tag; a fourth is dropped.
    if (used + 2 >= list.size()) break;
    list[used++] = TRACE_TAG_NUMBER_D;
    list[used++] = number;
  }
  list[used] = TRACE_TAG_END;
  TracePrintf(list.data());
}

void ModemTraceHex(ULONG classMask, const char* text, const UCHAR* data, ULONG length) {
  const ULONG_PTR list[] = {TRACE_LIST_WITH_MASK, classMask, TRACE_TAG_TEXT, reinterpret_cast<ULONG_PTR>(text),
                            TRACE_TAG_HEX,        reinterpret_cast<ULONG_PTR>(data), length, TRACE_TAG_END};
  TracePrintf(list);
}
