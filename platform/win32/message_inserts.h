// The insert sequences of message texts (%1..%99 with an optional
// !printf format!, %n, %0 and the escapes), shared by FormatMessage and the
// event log.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "win32/base_types.h"

namespace win32 {

// What an insert's argument is, from its format.
enum class InsertKind { String, Int32, Int64, Pointer };

struct InsertOptions {
  bool ignoreInserts = false;  // %1 and its format are copied as they stand
  bool ignoreLineBreaks = false;  // the text's own CR LF become blanks (%n still breaks)
};

// The value of insert `index` (1-based) of `kind`, or nullopt when there is
// none: the insert then stays in the text as written.
using InsertArgument = std::function<std::optional<DWORD_PTR>(unsigned index, InsertKind kind)>;

// The text expanded; nullopt for an insert format that is no printf
// conversion the platform knows.
std::optional<std::string> ExpandInserts(std::string_view text, const InsertArgument& argument,
                                         const InsertOptions& options);

// The kind each insert of `text` takes, for a caller reading a va_list in
// order: `visit(index, kind)` for every insert.
void ForEachInsert(std::string_view text, const std::function<void(unsigned, InsertKind)>& visit);

}  // namespace win32
