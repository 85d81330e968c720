// Names cross between the registry's UTF-16 and the host's narrow text.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// Characters outside ASCII become '?': names of services, modules and
// devices are ASCII.
std::string Narrow(std::u16string_view text);
std::u16string Widen(std::string_view text);
// Compares without regard to ASCII case.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// ASCII capitals made small, as a key of names compared without case.
std::u16string FoldedCase(std::u16string_view text);

}  // namespace machine
