#include "trace_printf.h"

#include <array>

#include "trace_component.h"
#include "trace_sprintf.h"

namespace {

// The line so far; each item is formatted at its end.
class TraceLine {
 public:
  TraceLine() { Clear(); }
  template <typename... Arguments>
  void Append(const char* format, Arguments... arguments) {
    used_ += TraceSprintf(CapiDriverFormatProfile, std::span<char>(text_).subspan(used_), format, arguments...);
  }
  void Write(ULONG classMask) {
    TraceWrite(classMask, text_.data());
    Clear();
  }

 private:
  void Clear() {
    used_ = 0;
    text_[0] = '\0';
  }

  std::array<char, TRACE_LINE_SIZE> text_;
  // The formatter keeps a NUL at the end of what it is given, so this never
  // passes the last byte.
  ULONG used_ = 0;
};

}  // namespace

void TracePrintf(const ULONG_PTR* list) {
  TraceLine line;
  ULONG classMask = 0;
  if (*list++ == TRACE_LIST_WITH_MASK) {
    classMask = static_cast<ULONG>(*list++);
  }
  ULONG unknownTags = 0;
  for (bool more = true; more;) {
    switch (*list++) {
      case TRACE_TAG_END:
        more = false;
        break;
      case TRACE_TAG_TEXT:
        line.Append("%s ", reinterpret_cast<const char*>(*list++));
        break;
      case TRACE_TAG_NUMBER_B:
      case TRACE_TAG_NUMBER_D:
      case TRACE_TAG_NUMBER_W: {
        const auto value = static_cast<ULONG>(*list++);
        line.Append("%d (0x%x) ", value, value);
        break;
      }
      case TRACE_TAG_HEX: {
        const auto* data = reinterpret_cast<const UCHAR*>(*list++);
        const auto length = static_cast<ULONG>(*list++ & 0xFFFF);
        line.Write(classMask);
        TraceHexDump(classMask, data, length);
        break;
      }
      default:
        more = ++unknownTags < 2;
        break;
    }
  }
  line.Write(classMask);
}
