// Code page 1252: Latin-1 except for 0x80 to 0x9F.
#include <array>

#include "ui_qt/renderer.h"

namespace ui::qt {

QString FromAnsi(std::string_view text) {
  // 0x80 to 0x9F; 0 where the code page has no character.
  static constexpr std::array<char16_t, 32> kHigh{
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  QString result;
  result.reserve(static_cast<qsizetype>(text.size()));
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const char16_t unit = byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : byte;
    result.append(QChar(unit != 0 ? unit : u'\uFFFD'));
  }
  return result;
}

}  // namespace ui::qt
