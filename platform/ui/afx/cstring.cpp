// CString.
#include "afx/cstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "afx/win_app.h"

namespace {

// Only the 26 ASCII letters change, whatever the locale; accented characters stay as they are in
// both directions.
char UpperAnsi(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char LowerAnsi(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// A null pointer compares as an empty string.
int CString::Compare(LPCSTR other) const { return std::strcmp(text_.c_str(), other != nullptr ? other : ""); }

int CString::CompareNoCase(LPCSTR other) const {
  // Works on copies, so neither operand changes its case.
  CString a(*this), b(other);
  a.MakeLower();
  b.MakeLower();
  return a.Compare(b);
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Mid(int first, int count) const {
  // Any first is brought into the text: a negative one starts at 0, one past the end gives an
  // empty string. A negative count means everything to the end, and a count that is too large is
  // cut by substr.
  const std::size_t start = static_cast<std::size_t>(std::clamp(first, 0, GetLength()));
  const std::size_t length = count < 0 ? std::string::npos : static_cast<std::size_t>(count);
  return CString(text_.substr(start, length));
}

CString CString::Right(int count) const {
  const int kept = std::clamp(count, 0, GetLength());
  return Mid(GetLength() - kept);
}

int CString::Find(LPCSTR sub, int start) const {
  // A start equal to the length is allowed, as std::string::find accepts it too.
  if (sub == nullptr || start < 0 || start > GetLength()) return -1;
  const std::size_t found = text_.find(sub, static_cast<std::size_t>(start));
  return found == std::string::npos ? -1 : static_cast<int>(found);
}

int CString::Find(char c, int start) const {
  const char sub[2] = {c, '\0'};
  return Find(sub, start);
}

void CString::MakeUpper() { std::transform(text_.begin(), text_.end(), text_.begin(), UpperAnsi); }

void CString::MakeLower() { std::transform(text_.begin(), text_.end(), text_.begin(), LowerAnsi); }

void CString::TrimLeft() { text_.erase(0, std::find_if_not(text_.begin(), text_.end(), IsBlank) - text_.begin()); }

void CString::TrimRight() {
  // The reverse search stops at the last character to keep, and base() points just behind it. In a
  // text of blanks only that is the beginning, so everything goes.
  text_.erase(static_cast<std::size_t>(std::find_if_not(text_.rbegin(), text_.rend(), IsBlank).base() - text_.begin()));
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and the original is left for
  // the writing pass.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  // The extra byte is for the NUL, which falls on the string's own terminator.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  // Assigned only at the end, so an argument may point into this string's old text while it is
  // being formatted.
  text_ = std::move(text);
}

BOOL CString::LoadString(UINT id) {
  // Longer strings are cut to 1023 characters. If none is found the length is 0, the text becomes
  // empty and the result is FALSE.
  char buffer[1024];
  const int length = ::LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer);
  text_.assign(buffer, static_cast<std::size_t>(length));
  return length > 0;
}

LPSTR CString::GetBuffer(int minLength) {
  // Grows but never shrinks. The text then counts as minLength characters long until ReleaseBuffer
  // sets the true length.
  if (minLength > GetLength()) text_.resize(static_cast<std::size_t>(minLength));
  return text_.data();
}

void CString::ReleaseBuffer(int newLength) {
  // A negative length means the caller wrote a NUL-terminated text, which is measured up to its
  // first NUL.
  text_.resize(newLength < 0 ? std::strlen(text_.c_str()) : static_cast<std::size_t>(newLength));
}
