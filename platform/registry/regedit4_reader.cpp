// Reads a REGEDIT4 file into a batch of changes, then applies the batch as a
// whole, so a file with a fault anywhere leaves the store untouched.
#include <cstdint>
#include <optional>
#include <vector>

#include "registry/regedit4.h"
#include "utf_conversion.h"

namespace registry {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kBlanks = " \t";

struct Fault {
  int line;
  std::string message;
};

// Text made up of blanks alone gives an empty view. Views point into the caller's text, so nothing
// is copied.
std::string_view TrimLeft(std::string_view s) {
  const std::size_t start = s.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view TrimRight(std::string_view s) {
  const std::size_t end = s.find_last_not_of(kBlanks);
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that IsHexDigit has accepted; anything else gives a meaningless number.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// 1 to 8 hex digits, as the platform's editor reads a dword or a type number.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
  // Eight digits of four bits fill the 32-bit result exactly, so the shift below cannot lose a
  // digit.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (!IsHexDigit(c)) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(HexDigitValue(c));
  }
  return value;
}

// A value's data with its continuation lines joined, remembering which file
// line each piece came from so a fault names the right one.
class JoinedText {
 public:
  void Append(std::string_view piece, int line) {
    // The offset is the joined length before this piece is added, so it has to be recorded before
    // the append.
    pieces_.push_back({text_.size(), line});
    text_.append(piece);
  }
  const std::string& Text() const { return text_; }
  int LineAt(std::size_t offset) const {
    int line = pieces_.front().line;
    for (const Piece& piece : pieces_) {
      if (piece.offset > offset) break;
      line = piece.line;
    }
    return line;
  }

 private:
  struct Piece {
    std::size_t offset;
    int line;
  };
  std::string text_;
  std::vector<Piece> pieces_;
};

// Turns the text into changes without altering the store, which it uses just to resolve root keys.
// Call Read once, and use Changes only if it returned no fault. The lines are views, so the text
// must outlive the reader.
class Reader {
 public:
  Reader(const Store& store, std::string_view text) : store_(store) {
    // Skips a UTF-8 byte order mark, which would otherwise make the header comparison fail.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines_.push_back(line);
      // The last line may lack a line break. If it has one, the text is empty after it and no
      // extra line is added.
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }

  std::optional<Fault> Read() {
    // Blanks after the header are accepted, blanks before it are not, and its case must match.
    if (lines_.empty() || TrimRight(lines_[0]) != kHeader) {
      return Fault{1, "missing REGEDIT4 header"};
    }
    // The loop has no step of its own because ReadHexList also moves next_ forward when a value
    // continues over several lines.
    for (next_ = 1; next_ < lines_.size();) {
      const int lineNumber = static_cast<int>(next_) + 1;
      const std::string_view line = Trim(lines_[next_++]);
      std::optional<Fault> fault;
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        fault = ReadSection(line, lineNumber);
      } else if (line.front() == '"' || line.front() == '@') {
        fault = ReadValue(line, lineNumber);
      } else {
        fault = Fault{lineNumber, "expected a [section], a value or a ; comment"};
      }
      if (fault) return fault;
    }
    return std::nullopt;
  }

  const std::vector<Change>& Changes() const { return changes_; }
  int LineOf(std::size_t change) const { return changeLines_[change]; }

 private:
  std::optional<Fault> ReadSection(std::string_view line, int lineNumber) {
    if (!line.ends_with(']')) return Fault{lineNumber, "section header without closing ']'"};
    // A line that begins with '[' and ends with ']' has at least two characters, so the length
    // cannot wrap around.
    std::string_view path = line.substr(1, line.size() - 2);
    const bool remove = path.starts_with('-');
    if (remove) path.remove_prefix(1);
    const std::optional<std::u16string> wide = Utf8ToUtf16(path);
    if (!wide) return Fault{lineNumber, "key path is not valid UTF-8"};
    // What the file could not write back is not read either.
    if (!LineCanHold(*wide)) return Fault{lineNumber, "NUL or line break in key path"};
    const std::u16string_view root = std::u16string_view(*wide).substr(0, wide->find(u'\\'));
    std::optional<std::u16string> kernelPath = store_.KernelPath(*wide);
    if (!kernelPath) {
      return Fault{lineNumber, "unknown root key '" + std::string(path.substr(0, path.find('\\'))) + "'"};
    }
    // Each name below the root must be there and fit.
    std::u16string_view below = std::u16string_view(*wide).substr(root.size());
    // The remainder starts with a backslash on every pass: "\A\B" yields "A", then "\B" yields
    // "B". A doubled or trailing backslash leaves a length of zero and is refused.
    while (!below.empty()) {
      below.remove_prefix(1);
      const std::size_t end = below.find(u'\\');
      const std::size_t length = end == std::u16string_view::npos ? below.size() : end;
      if (length == 0) return Fault{lineNumber, "empty key name in '" + std::string(path) + "'"};
      if (length > kMaxKeyNameLength) return Fault{lineNumber, "key name longer than 255 characters"};
      below.remove_prefix(length);
    }
    // The path is kept for the values that follow; while it is empty, ReadValue knows that no
    // section has been read yet.
    sectionPath_ = std::move(*kernelPath);
    sectionDeletes_ = remove;
    // The key is recorded even if no values follow, so a bare section header still creates it.
    Add(Change{remove ? Change::Kind::DeleteTree : Change::Kind::CreateKey, sectionPath_, {}}, lineNumber);
    return std::nullopt;
  }

  // A quoted string starting at text[pos], with \" and \\ as its escapes;
  // pos ends after the closing quote.
  std::optional<Fault> ReadQuoted(std::string_view text, std::size_t& pos, int lineNumber,
                                  std::u16string& out, const char* what) {
    std::string bytes;
    // Quotes and backslashes are matched as bytes before decoding. This works because no byte of a
    // multi-byte UTF-8 character can equal either of them.
    for (++pos; pos < text.size(); ++pos) {
      const char c = text[pos];
      if (c == '"') {
        ++pos;
        std::optional<std::u16string> wide = Utf8ToUtf16(bytes);
        if (!wide) return Fault{lineNumber, std::string(what) + " is not valid UTF-8"};
        out = std::move(*wide);
        return std::nullopt;
      }
      if (c == '\\') {
        // A backslash with nothing after it cannot escape anything, so the string is reported as
        // unterminated.
        if (pos + 1 == text.size()) break;
        const char escaped = text[++pos];
        if (escaped != '"' && escaped != '\\') {
          return Fault{lineNumber, "unknown escape '\\" + std::string(1, escaped) + "' in " + what};
        }
        bytes.push_back(escaped);
      } else {
        bytes.push_back(c);
      }
    }
    return Fault{lineNumber, std::string("unterminated ") + what};
  }

  std::optional<Fault> ReadValue(std::string_view line, int lineNumber) {
    if (sectionPath_.empty()) return Fault{lineNumber, "value before any section"};
    if (sectionDeletes_) return Fault{lineNumber, "value in a section that deletes its key"};
    Change change{Change::Kind::SetValue, sectionPath_, {}};
    // For '@' the name stays empty, which denotes the key's default value, and reading resumes
    // after that one character.
    std::size_t pos = 1;
    if (line.front() == '"') {
      pos = 0;
      if (auto fault = ReadQuoted(line, pos, lineNumber, change.value.name, "value name")) return fault;
      if (change.value.name.size() > kMaxValueNameLength) {
        return Fault{lineNumber, "value name longer than 16383 characters"};
      }
      if (!LineCanHold(change.value.name)) return Fault{lineNumber, "NUL or line break in value name"};
    }
    const std::string_view rest = TrimLeft(line.substr(pos));
    if (!rest.starts_with('=')) return Fault{lineNumber, "missing '=' after the value name"};
    const std::string_view data = TrimLeft(rest.substr(1));

    if (data.starts_with('"')) {
      std::u16string text;
      pos = 0;
      if (auto fault = ReadQuoted(data, pos, lineNumber, text, "string")) return fault;
      if (!Trim(data.substr(pos)).empty()) return Fault{lineNumber, "unexpected text after the string"};
      change.value.type = TypeSz;
      change.value.data = StringData(text);
    } else if (data == "-") {
      change.kind = Change::Kind::DeleteValue;
    } else if (data.starts_with("dword:")) {
      // Digits must follow the colon directly: "dword:1F" gives 31, while "dword: 1F" is refused
      // because a blank is not a hex digit.
      const std::string_view digits = data.substr(6);
      const std::optional<std::uint32_t> number = ParseHexNumber(digits);
      if (!number) return Fault{lineNumber, "bad dword '" + std::string(digits) + "'"};
      change.value.type = TypeDword;
      change.value.data = DwordData(*number);
    } else if (data.starts_with("hex:") || data.starts_with("hex(")) {
      std::string_view list;
      if (data[3] == ':') {
        change.value.type = TypeBinary;
        list = data.substr(4);
      } else {
        const std::size_t close = data.find("):");
        // The type is itself hexadecimal, so "hex(10):" means type 16. Empty parentheses give no
        // digits and are refused as a bad type.
        const std::optional<std::uint32_t> type =
            close == std::string_view::npos ? std::nullopt : ParseHexNumber(data.substr(4, close - 4));
        if (!type) {
          const std::string shown(data.substr(0, close == std::string_view::npos ? data.size() : close + 2));
          return Fault{lineNumber, "bad value type in '" + shown + "'"};
        }
        change.value.type = *type;
        list = data.substr(close + 2);
      }
      if (auto fault = ReadHexList(list, lineNumber, change.value)) return fault;
    } else {
      return Fault{lineNumber, "unknown value data '" + std::string(data) + "'"};
    }
    Add(std::move(change), lineNumber);
    return std::nullopt;
  }

  // Comma-separated two-digit bytes, continued over lines ending in '\'.
  std::optional<Fault> ReadHexList(std::string_view list, int lineNumber, Value& value) {
    JoinedText joined;
    list = TrimRight(list);
    int pieceLine = lineNumber;
    while (list.ends_with('\\')) {
      joined.Append(list.substr(0, list.size() - 1), pieceLine);
      // The fault names the line holding the dangling backslash, not the line where the value
      // began.
      if (next_ == lines_.size()) return Fault{pieceLine, "line continues past the end of the file"};
      pieceLine = static_cast<int>(next_) + 1;
      // Taking the line here keeps Read from seeing it as an entry of its own. It is joined as it
      // stands, so a comment between continued lines becomes a bad hex byte.
      list = Trim(lines_[next_++]);
    }
    joined.Append(list, pieceLine);

    const std::string& text = joined.Text();
    Bytes bytes;
    // An empty list is valid and stores a value with no bytes.
    if (!Trim(text).empty()) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string::npos ? text.size() : comma;
        const std::string_view item = Trim(std::string_view(text).substr(start, end - start));
        if (item.size() != 2 || !IsHexDigit(item[0]) || !IsHexDigit(item[1])) {
          // The item's start picks the line to blame. If "01,\" is followed by "zz", the joined
          // text is "01,zz"; "zz" starts at 3, where the second piece begins, so the second line
          // is named. A trailing comma leaves an empty last item and is a missing byte.
          return Fault{joined.LineAt(start),
                       item.empty() ? "missing hex byte" : "bad hex byte '" + std::string(item) + "'"};
        }
        bytes.push_back(static_cast<std::uint8_t>(HexDigitValue(item[0]) * 16 + HexDigitValue(item[1])));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    if (value.type == TypeExpandSz || value.type == TypeMultiSz) {
      // The file holds these as 8-bit text; the store as UTF-16.
      const std::optional<std::u16string> wide =
          Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!wide)
        return Fault{lineNumber, "string data of hex(" + std::to_string(value.type) + ") is not valid UTF-8"};
      // Each character widens to UTF-16 and no terminator is added: the bytes 41 00 become 41 00
      // 00 00, so the stored data ends in a NUL only if the list did.
      bytes = Utf16Bytes(*wide);
    }
    value.data = std::move(bytes);
    return std::nullopt;
  }

  // Both lists grow together, so a change's index also finds the line it came from.
  void Add(Change change, int lineNumber) {
    changes_.push_back(std::move(change));
    changeLines_.push_back(lineNumber);
  }

  const Store& store_;
  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;
  std::u16string sectionPath_;
  bool sectionDeletes_ = false;
  std::vector<Change> changes_;
  std::vector<int> changeLines_;
};

std::string RefusalMessage(Result result) {
  switch (result) {
    case Result::AccessDenied:
      return "a root key cannot be deleted";
    // ReadSection and ReadValue have already refused empty and overlong names, which leaves depth
    // as the reason to report here.
    case Result::InvalidName:
      return "key path deeper than 512 levels";
    default:
      return std::string("refused by the store: ") + ResultName(result);
  }
}

}  // namespace

LoadResult LoadRegedit4(Store& store, std::string_view text) {
  Reader reader(store, text);
  if (std::optional<Fault> fault = reader.Read())
    return LoadResult{false, fault->line, std::move(fault->message)};
  // On refusal the store sets this to the index of the failing change, which LineOf turns back
  // into a file line.
  std::size_t failedAt = 0;
  const Result result = store.ApplyChanges(reader.Changes(), &failedAt);
  if (result != Result::Ok) return LoadResult{false, reader.LineOf(failedAt), RefusalMessage(result)};
  return LoadResult{};
}

}  // namespace registry
