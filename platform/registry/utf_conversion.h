// Text in REGEDIT4 files is UTF-8; the store holds UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace registry {

// nullopt for bytes that are not well-formed UTF-8 (overlong forms and
// encoded surrogates included).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// nullopt for a lone surrogate, which UTF-8 cannot hold.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Whether a key path, a value name or a quoted string can stand on a line of
// the file: no line break and no NUL.
bool LineCanHold(std::u16string_view text);

}  // namespace registry
