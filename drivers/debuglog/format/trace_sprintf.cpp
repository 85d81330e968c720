#include "trace_sprintf.h"

#include <array>
#include <string_view>

#include "bounded_output.h"

namespace {

enum class ConversionKind { Signed, Unsigned, Text, Character, Percent, Float };

struct Conversion {
  char letter;
  ConversionKind kind;
  ULONG radix;
};

constexpr std::array<Conversion, 13> Conversions{{
    {'d', ConversionKind::Signed, 10},
    {'u', ConversionKind::Unsigned, 10},
    {'o', ConversionKind::Unsigned, 8},
    {'b', ConversionKind::Unsigned, 2},
    {'x', ConversionKind::Unsigned, 16},
    {'X', ConversionKind::Unsigned, 16},
    {'s', ConversionKind::Text, 0},
    {'S', ConversionKind::Text, 0},
    {'c', ConversionKind::Character, 0},
    {'e', ConversionKind::Float, 0},
    {'f', ConversionKind::Float, 0},
    {'g', ConversionKind::Float, 0},
    {'%', ConversionKind::Percent, 0},
}};

struct Escape {
  char letter;
  char output;
};

// Any other character after a backslash stands for itself, the backslash and
// the double quote among them.
constexpr std::array<Escape, 7> Escapes{{
    {'b', '\b'},
    {'t', '\t'},
    {'v', '\v'},
    {'n', '\n'},
    {'r', '\r'},
    {'a', '\a'},
    {'f', '\f'},
}};

constexpr std::string_view FigureNames = "0123456789ABCDEF";
constexpr int MAX_WIDTH_FIGURES = 7;

enum class Justification { Right, Zero, Left, Centre };

struct Field {
  Justification justification = Justification::Right;
  ULONG width = 0;
};

// va_list may be an array type; wrapped, it passes by reference and every
// conversion takes the next argument from the same list.
struct ArgumentList {
  va_list list;
};

const Conversion* FindConversion(char letter) {
  for (const Conversion& conversion : Conversions) {
    if (conversion.letter == letter) return &conversion;
  }
  return nullptr;
}

char Escaped(char letter) {
  for (const Escape& escape : Escapes) {
    if (escape.letter == letter) return escape.output;
  }
  return letter;
}

bool IsFigure(char c) { return c >= '0' && c <= '9'; }

// Figures of the value, most significant first, written at the end of the
// scratch array; 32 places hold a 32-bit value in binary.
std::string_view Figures(ULONG value, ULONG radix, std::array<char, 32>& scratch) {
  std::size_t start = scratch.size();
  do {
    scratch[--start] = FigureNames[value % radix];
    value /= radix;
  } while (value != 0);
  return {scratch.data() + start, scratch.size() - start};
}

void PutField(const FormatProfile& profile, BoundedOutput& out, const Field& field,
              std::string_view text) {
  ULONG width = field.width;
  if (profile.widthLimit != 0 && width >= profile.widthLimit) width = 2;
  const ULONG fill = width > text.size() ? width - static_cast<ULONG>(text.size()) : 0;
  switch (field.justification) {
    case Justification::Right:
      out.PutRepeated(' ', fill);
      out.Put(text);
      break;
    case Justification::Zero:
      out.PutRepeated('0', fill);
      out.Put(text);
      break;
    case Justification::Left:
      out.Put(text);
      out.PutRepeated(' ', fill);
      break;
    case Justification::Centre:
      out.PutRepeated(' ', fill - fill / 2);
      out.Put(text);
      out.PutRepeated(' ', fill / 2);
      break;
  }
}

void Convert(const FormatProfile& profile, const Conversion& conversion, const Field& field,
             ArgumentList& arguments, BoundedOutput& out) {
  std::array<char, 32> scratch;
  switch (conversion.kind) {
    case ConversionKind::Signed:
      if (profile.signedDecimal) {
        const LONG value = va_arg(arguments.list, LONG);
        ULONG magnitude = static_cast<ULONG>(value);
        if (value < 0) {
          out.Put('-');
          magnitude = 0u - magnitude;
        }
        PutField(profile, out, field, Figures(magnitude, conversion.radix, scratch));
        return;
      }
      // The other builds print the value's bits as unsigned.
      [[fallthrough]];
    case ConversionKind::Unsigned:
      PutField(profile, out, field,
               Figures(va_arg(arguments.list, ULONG), conversion.radix, scratch));
      return;
    case ConversionKind::Text: {
      const char* text = va_arg(arguments.list, const char*);
      PutField(profile, out, field, text != nullptr ? std::string_view(text) : "(null)");
      return;
    }
    case ConversionKind::Character: {
      const char character = static_cast<char>(va_arg(arguments.list, ULONG) & 0xFF);
      PutField(profile, out, field, std::string_view(&character, 1));
      return;
    }
    case ConversionKind::Percent:
      PutField(profile, out, field, "%");
      return;
    case ConversionKind::Float:
      if (profile.floatPrintsPercent) PutField(profile, out, field, "%");
      return;
  }
}

// Reads one conversion after its "%" and prints it. Answers the position
// after the conversion letter, or null when the format ends before one.
const char* FormatSpecification(const FormatProfile& profile, const char* position,
                                ArgumentList& arguments, BoundedOutput& out) {
  Field field;
  while (*position != '\0') {
    const char c = *position;
    if (const Conversion* conversion = FindConversion(c)) {
      Convert(profile, *conversion, field, arguments, out);
      return position + 1;
    }
    if (c >= '1' && c <= '9') {
      // A figure past the seventh is read afresh as a flag or a new width.
      field.width = 0;
      for (int figures = 0; figures < MAX_WIDTH_FIGURES && IsFigure(*position); ++figures) {
        field.width = field.width * 10 + static_cast<ULONG>(*position - '0');
        ++position;
      }
      continue;
    }
    if (c == '-') field.justification = Justification::Left;
    if (c == '0') field.justification = Justification::Zero;
    if (c == '~') field.justification = Justification::Centre;
    // "l" and anything else up to the conversion letter have no effect.
    ++position;
  }
  return nullptr;
}

}  // namespace

ULONG TraceVSprintf(const FormatProfile& profile, std::span<char> buffer, const char* format,
                    va_list arguments) {
  BoundedOutput out(buffer);
  ArgumentList list;
  va_copy(list.list, arguments);
  const char* position = format != nullptr ? format : "";
  while (*position != '\0' && !out.Full()) {
    const char c = *position++;
    if (c == '%') {
      position = FormatSpecification(profile, position, list, out);
      if (position == nullptr) break;
    } else if (c == '\\' && profile.backslashEscapes) {
      // A backslash that ends the format ends the output: the NUL after it
      // is the end of the format, not a character to copy.
      if (*position == '\0') break;
      out.Put(Escaped(*position++));
    } else {
      out.Put(c);
    }
  }
  va_end(list.list);
  return out.Close();
}

ULONG TraceSprintf(const FormatProfile& profile, std::span<char> buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const ULONG written = TraceVSprintf(profile, buffer, format, arguments);
  va_end(arguments);
  return written;
}
