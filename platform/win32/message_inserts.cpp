// Insert sequences of message texts.
#include "message_inserts.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>

namespace win32 {
namespace {

// Message texts carry inserts such as %1 or %2!08lX!, and this code finds them, types them and
// replaces them with formatted values. ParseInsert cuts one sequence out of the text, Convert
// turns its format into the host's printf form plus a kind, and Render prints a value with that
// pair. ForEachInsert only reports index and kind, so a caller can learn the arguments' types
// without expanding; ExpandInserts makes the whole text, asking a callback for values. Both scan
// left to right and share no state.
struct Insert {
  unsigned index;
  std::string format;  // the printf conversion, "s" when none is given
  std::size_t length;  // of the whole sequence from its %
};

// The insert at text[at] == '%' when a digit 1-9 follows.
std::optional<Insert> ParseInsert(std::string_view text, std::size_t at) {
  // At most two digits are taken: "%123" is insert 12 followed by a literal 3. "%1!08lX!" gives
  // index 1, format "08lX" and length 8.
  std::size_t p = at + 1;
  if (p >= text.size() || text[p] < '1' || text[p] > '9') return std::nullopt;
  unsigned index = static_cast<unsigned>(text[p++] - '0');
  if (p < text.size() && text[p] >= '0' && text[p] <= '9') index = index * 10 + static_cast<unsigned>(text[p++] - '0');
  Insert insert{index, "s", 0};
  if (p < text.size() && text[p] == '!') {
    const std::size_t end = text.find('!', p + 1);
    // Without a closing '!' the format stays "s" and the '!' remains ordinary text after the
    // insert.
    if (end != std::string_view::npos) {
      insert.format = std::string(text.substr(p + 1, end - p - 1));
      p = end + 1;
    }
  }
  insert.length = p - at;
  return insert;
}

struct Conversion {
  InsertKind kind;
  std::string hostFormat;
};

// A platform printf conversion ("lu", "08lX", "I64d", "s") as the host's:
// the platform's long is 32 bits, so its 'l' and 'h' fall away here.
std::optional<Conversion> Convert(const std::string& format) {
  std::string flags;
  std::size_t p = 0;
  // A '*' is not accepted, so a format can never ask snprintf for an extra argument that Render
  // does not pass.
  while (p < format.size() && std::string_view("-+ #0123456789.").find(format[p]) != std::string_view::npos) {
    flags += format[p++];
  }
  bool wide64 = false;
  if (format.compare(p, 3, "I64") == 0) {
    wide64 = true;
    p += 3;
  } else {
    while (p < format.size() && (format[p] == 'l' || format[p] == 'h')) ++p;
  }
  // Exactly one conversion letter must be left, which rejects an empty format and trailing
  // characters. "08lX" becomes "%08X" as Int32, "I64d" becomes "%lld" as Int64.
  if (p + 1 != format.size()) return std::nullopt;
  const char c = format[p];
  switch (c) {
    case 's':
      if (wide64) return std::nullopt;
      return Conversion{InsertKind::String, "%" + flags + "s"};
    case 'c':
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return Conversion{wide64 ? InsertKind::Int64 : InsertKind::Int32, "%" + flags + (wide64 ? "ll" : "") + c};
    case 'p':
      return Conversion{InsertKind::Pointer, "%" + flags + "p"};
    default:
      return std::nullopt;
  }
}

// The argument's type must match hostFormat, since snprintf cannot check it; kind and the last
// letter choose the cast.
std::string Render(const Conversion& conversion, DWORD_PTR value) {
  char small[256];
  int length = 0;
  auto print = [&](auto argument) {
    length = std::snprintf(small, sizeof small, conversion.hostFormat.c_str(), argument);
  };
  const char last = conversion.hostFormat.back();
  switch (conversion.kind) {
    case InsertKind::String: {
      const char* text = reinterpret_cast<const char*>(value);
      print(text != nullptr ? text : "(null)");
      // snprintf returns the full length even when it truncates, so a string of 256 or more
      // characters is printed again into an exact buffer, whose extra byte for the NUL is then
      // dropped.
      if (length >= static_cast<int>(sizeof small)) {
        std::string big(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(big.data(), big.size(), conversion.hostFormat.c_str(), text != nullptr ? text : "(null)");
        big.pop_back();
        return big;
      }
      break;
    }
    case InsertKind::Int32:
      if (last == 'd' || last == 'i' || last == 'c') {
        // Only the low 32 bits count: 0xFFFFFFFF prints as -1 with d and as 4294967295 with u.
        print(static_cast<int>(static_cast<std::int32_t>(value)));
      } else {
        print(static_cast<unsigned>(static_cast<std::uint32_t>(value)));
      }
      break;
    case InsertKind::Int64:
      if (last == 'd' || last == 'i') {
        print(static_cast<long long>(value));
      } else {
        print(static_cast<unsigned long long>(value));
      }
      break;
    case InsertKind::Pointer:
      print(reinterpret_cast<void*>(value));
      break;
  }
  // A negative length, snprintf's failure, gives an empty string; longer numeric output is cut to
  // 255 characters.
  return std::string(small, static_cast<std::size_t>(std::max(0, std::min(length, int(sizeof small) - 1))));
}

}  // namespace

void ForEachInsert(std::string_view text, const std::function<void(unsigned, InsertKind)>& visit) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') continue;
    if (std::optional<Insert> insert = ParseInsert(text, at)) {
      const std::optional<Conversion> conversion = Convert(insert->format);
      // A format Convert rejects is reported as a string here, whereas ExpandInserts fails on it.
      // Repeated inserts are visited each time.
      visit(insert->index, conversion ? conversion->kind : InsertKind::String);
      at += insert->length - 1;
    } else {
      // Skipping it keeps "%%1" from being read as insert 1.
      ++at;  // an escape: the character after % is not an insert
    }
  }
}

std::optional<std::string> ExpandInserts(std::string_view text, const InsertArgument& argument,
                                         const InsertOptions& options) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\r' || c == '\n') {
      if (!options.ignoreLineBreaks) {
        out += c;
      } else if (c == '\n' || at + 1 >= text.size() || text[at + 1] != '\n') {
        out += ' ';
      }
      continue;
    }
    if (c != '%' || at + 1 >= text.size()) {
      out += c;
      continue;
    }
    if (std::optional<Insert> insert = ParseInsert(text, at)) {
      const std::string_view written = text.substr(at, insert->length);
      at += insert->length - 1;
      // Tested before Convert, so a malformed format is copied through rather than failing the
      // call; escapes are still expanded.
      if (options.ignoreInserts) {
        out += written;
        continue;
      }
      const std::optional<Conversion> conversion = Convert(insert->format);
      if (!conversion) return std::nullopt;
      const std::optional<DWORD_PTR> value = argument(insert->index, conversion->kind);
      // An insert with no value keeps its original spelling in the output.
      out += value ? Render(*conversion, *value) : std::string(written);
      continue;
    }
    const char escape = text[++at];
    switch (escape) {
      // %0 ends the message, and whatever follows it is dropped.
      case '0': return out;
      case 'n': out += "\r\n"; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: out += escape; break;  // %%, "% ", %., %! and any other
    }
  }
  return out;
}

}  // namespace win32
