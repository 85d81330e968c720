// Conversions through the kernel's own code-page routines, so that user and
// kernel agree on every byte.
#include "ansi_text.h"

#include <algorithm>

#include "nt/rtl.h"
#include "ntctl/fatal.h"

namespace win32 {

std::u16string WideFromAnsi(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  if (text.empty()) return wide;
  ULONG written = 0;
  NTSTATUS status = RtlMultiByteToUnicodeN(wide.data(), static_cast<ULONG>(wide.size() * sizeof(WCHAR)), &written,
                                           text.data(), static_cast<ULONG>(text.size()));
  NT_ASSERT_MSG(NT_SUCCESS(status) && written == wide.size() * sizeof(WCHAR),
                "ANSI conversion of %zu bytes failed with 0x%08X", text.size(), static_cast<unsigned>(status));
  return wide;
}

std::string AnsiFromWide(std::u16string_view text) {
  // Counted strings hold at most 64 KiB, so long text goes in pieces; the
  // code page maps each code unit on its own, so the pieces join exactly.
  constexpr std::size_t kPiece = 16384;
  std::string ansi;
  ansi.reserve(text.size());
  char buffer[kPiece + 1];
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const std::size_t count = std::min(kPiece, text.size() - at);
    UNICODE_STRING source{static_cast<USHORT>(count * sizeof(WCHAR)), static_cast<USHORT>(count * sizeof(WCHAR)),
                          const_cast<PWSTR>(text.data() + at)};
    ANSI_STRING target{0, static_cast<USHORT>(sizeof buffer), buffer};
    NTSTATUS status = RtlUnicodeStringToAnsiString(&target, &source, FALSE);
    NT_ASSERT_MSG(NT_SUCCESS(status) && target.Length == count, "ANSI conversion of %zu code units failed with 0x%08X",
                  count, static_cast<unsigned>(status));
    ansi.append(buffer, count);
  }
  return ansi;
}

}  // namespace win32
