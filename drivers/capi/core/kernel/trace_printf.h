// One trace line described as a list of tagged items, as the soft-modem and
// fax adapter and its kit write them. The list's words carry text and data
// addresses, so each is pointer-sized on this build.
#pragma once

#include "ntdef.h"

// The header word that says a class mask follows; a list with any other
// header has no mask (0) and its next word is the first tag.
inline constexpr ULONG_PTR TRACE_LIST_WITH_MASK = 1;

enum : ULONG_PTR {
  TRACE_TAG_TEXT = 0x4343BBBB,      // a NUL-terminated text, printed with "%s "
  TRACE_TAG_NUMBER_B = 0x4242AAAA,  // a u32, printed with "%d (0x%x) "
  TRACE_TAG_NUMBER_D = 0x4444AAAA,  // the same
  TRACE_TAG_NUMBER_W = 0x5757AAAA,  // the same
  TRACE_TAG_HEX = 0x4D4DBBCC,       // data and a word whose low 16 bits are its length
  TRACE_TAG_END = 0x4545CCCC,
};

inline constexpr ULONG TRACE_LINE_SIZE = 256;

// Builds the line in a buffer of its own, so that callers on different
// threads never share one, and writes it with TraceWrite at the end, also
// when it is empty. A hex item first writes the text so far as a line, then
// the dump, and the text starts empty again. Text past the line's end is
// cut. An unknown tag is skipped once; the second one ends the list.
void TracePrintf(const ULONG_PTR* list);
