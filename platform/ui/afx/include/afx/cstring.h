// CString: a text of bytes in the machine's ANSI code page.
#pragma once

#include <string>

#include "windows.h"

class CString {
 public:
  CString() = default;
  CString(LPCSTR text) : text_(text != nullptr ? text : "") {}  // NOLINT: the library converts implicitly
  CString(const std::string& text) : text_(text) {}             // NOLINT
  CString(char c, int count) : text_(static_cast<std::size_t>(count > 0 ? count : 0), c) {}

  operator LPCSTR() const { return text_.c_str(); }  // NOLINT
  const std::string& Str() const { return text_; }

  int GetLength() const { return static_cast<int>(text_.size()); }
  BOOL IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  char GetAt(int index) const { return text_.at(static_cast<std::size_t>(index)); }
  char operator[](int index) const { return GetAt(index); }

  CString& operator=(LPCSTR text) {
    text_ = text != nullptr ? text : "";
    return *this;
  }
  CString& operator+=(const CString& more) {
    text_ += more.text_;
    return *this;
  }
  CString& operator+=(char c) {
    text_ += c;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.text_ + b.text_); }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, LPCSTR b) { return a.text_ == (b != nullptr ? b : ""); }

  int Compare(LPCSTR other) const;
  int CompareNoCase(LPCSTR other) const;
  CString Left(int count) const;
  CString Mid(int first, int count = -1) const;
  CString Right(int count) const;
  // -1 when not found.
  int Find(LPCSTR sub, int start = 0) const;
  int Find(char c, int start = 0) const;
  void MakeUpper();
  void MakeLower();
  void TrimLeft();
  void TrimRight();
  void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  // The string of `id` from the program's resources; FALSE leaves it empty.
  BOOL LoadString(UINT id);

  // A writable buffer of at least `minLength` characters; ReleaseBuffer takes
  // the text up to its NUL (or `newLength` characters).
  LPSTR GetBuffer(int minLength);
  void ReleaseBuffer(int newLength = -1);

 private:
  std::string text_;
};
