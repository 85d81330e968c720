// A counted string over a literal, built without the platform's string
// routines so that tests of those routines do not lean on them.
#pragma once

#include <string>

#include "ntdef.h"

namespace testsupport {

// The literal outlives the view.
inline UNICODE_STRING CountedName(const char16_t* text) {
  UNICODE_STRING s;
  s.Buffer = const_cast<PWSTR>(text);
  s.Length = static_cast<USHORT>(std::char_traits<char16_t>::length(text) * sizeof(WCHAR));
  s.MaximumLength = s.Length;
  return s;
}

}  // namespace testsupport
