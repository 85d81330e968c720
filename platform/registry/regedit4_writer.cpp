// Writes keys in the canonical REGEDIT4 form: one section per key in tree
// order, then a blank line; strings quoted where the file can hold them,
// everything else as hex wrapped the way the platform's editor wraps it.
#include <cstdio>

#include "registry/regedit4.h"
#include "utf_conversion.h"

namespace registry {
namespace {

constexpr std::size_t kLineWidth = 80;
constexpr std::string_view kIndent = "  ";

// Text a quoted string or a section name can carry.
std::optional<std::string> FileText(std::u16string_view text) {
  if (!LineCanHold(text)) return std::nullopt;
  return Utf16ToUtf8(text);
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A REG_SZ the file can write as "text": exactly one NUL, at its end.
std::optional<std::string> QuotableString(const Bytes& data) {
  const std::optional<std::u16string> text = Utf16FromBytes(data);
  if (!text || text->empty() || text->back() != u'\0') return std::nullopt;
  return FileText(std::u16string_view(*text).substr(0, text->size() - 1));
}

void AppendHexList(std::string& out, std::string line, const Bytes& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Room for "xx," and the continuation backslash.
    if (line.size() + 4 > kLineWidth) {
      out.append(line).append("\\\n");
      line = kIndent;
    }
    line.push_back(kDigits[data[i] >> 4]);
    line.push_back(kDigits[data[i] & 0xF]);
    if (i + 1 < data.size()) line.push_back(',');
  }
  out.append(line).append("\n");
}

void AppendValue(std::string& out, const Value& value) {
  std::string name = "@";
  if (!value.name.empty()) {
    const std::optional<std::string> text = FileText(value.name);
    if (!text) {
      out.append("; a value whose name REGEDIT4 cannot hold is left out\n");
      return;
    }
    name = Quoted(*text);
  }
  if (value.type == TypeSz) {
    if (std::optional<std::string> text = QuotableString(value.data)) {
      out.append(name).append("=").append(Quoted(*text)).append("\n");
      return;
    }
  }
  if (value.type == TypeDword && value.data.size() == 4) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x",
                  static_cast<unsigned>(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                        value.data[3] << 24));
    out.append(name).append("=dword:").append(digits).append("\n");
    return;
  }
  if (value.type == TypeBinary) {
    AppendHexList(out, name + "=hex:", value.data);
    return;
  }
  char type[24];
  std::snprintf(type, sizeof type, "=hex(%x):", static_cast<unsigned>(value.type));
  if (value.type == TypeExpandSz || value.type == TypeMultiSz) {
    // The file holds these as 8-bit text.
    const std::optional<std::u16string> wide = Utf16FromBytes(value.data);
    const std::optional<std::string> text = wide ? Utf16ToUtf8(*wide) : std::nullopt;
    if (!text) {
      out.append("; ").append(name).append(
          " is left out: its data is not UTF-16 text that REGEDIT4 can hold\n");
      return;
    }
    AppendHexList(out, name + type, Bytes(text->begin(), text->end()));
    return;
  }
  AppendHexList(out, name + type, value.data);
}

// A root key gets a section only when it has values to hold.
void AppendKey(std::string& out, const KeyCopy& key, const std::string& path, bool isRoot) {
  if (!isRoot || !key.values.empty()) {
    out.append("[").append(path).append("]\n");
    for (const Value& value : key.values) AppendValue(out, value);
    out.append("\n");
  }
  for (const KeyCopy& sub : key.subkeys) {
    const std::optional<std::string> name = FileText(sub.name);
    if (!name) {
      out.append("; a key below [").append(path).append("] whose name REGEDIT4 cannot hold is left out\n\n");
      continue;
    }
    AppendKey(out, sub, path + "\\" + *name, false);
  }
}

// The file form of a kernel path below \REGISTRY\MACHINE or \REGISTRY\USER.
std::optional<std::string> FilePath(std::u16string_view kernelPath) {
  static constexpr struct {
    std::u16string_view kernel;
    std::string_view file;
  } kRoots[] = {{u"\\REGISTRY\\MACHINE", "HKEY_LOCAL_MACHINE"}, {u"\\REGISTRY\\USER", "HKEY_USERS"}};
  for (const auto& root : kRoots) {
    // Stored names of the fixed keys are upper case.
    if (kernelPath.starts_with(root.kernel) &&
        (kernelPath.size() == root.kernel.size() || kernelPath[root.kernel.size()] == u'\\')) {
      const std::optional<std::string> rest = FileText(kernelPath.substr(root.kernel.size()));
      if (!rest) return std::nullopt;
      return std::string(root.file) + *rest;
    }
  }
  return std::nullopt;
}

Result AppendSubtree(const Store& store, const KeyHandle& key, std::string& out) {
  std::u16string kernelPath;
  KeyCopy copy;
  if (Result result = store.QueryKeyPath(key, kernelPath); result != Result::Ok) return result;
  if (Result result = store.CopyTree(key, copy); result != Result::Ok) return result;
  if (kernelPath == u"\\REGISTRY") {
    for (const KeyCopy& root : copy.subkeys) {
      AppendKey(out, root, *FilePath(kernelPath + u"\\" + root.name), true);
    }
    return Result::Ok;
  }
  const std::optional<std::string> path = FilePath(kernelPath);
  if (!path) return Result::InvalidName;
  AppendKey(out, copy, *path, kernelPath == u"\\REGISTRY\\MACHINE" || kernelPath == u"\\REGISTRY\\USER");
  return Result::Ok;
}

}  // namespace

std::string SaveRegedit4(const Store& store) {
  std::string text;
  ExportRegedit4(store, "\\REGISTRY", text);
  return text;
}

Result ExportRegedit4(const Store& store, std::string_view path, std::string& text) {
  const std::optional<std::u16string> wide = Utf8ToUtf16(path);
  if (!wide) return Result::InvalidName;
  const std::optional<std::u16string> kernelPath = wide->starts_with(u'\\') ? wide : store.KernelPath(*wide);
  if (!kernelPath) return Result::NotFound;
  KeyHandle key;
  if (Result result = store.OpenKey(*kernelPath, key); result != Result::Ok) return result;
  std::string out = "REGEDIT4\n\n";
  if (Result result = AppendSubtree(store, key, out); result != Result::Ok) return result;
  text = std::move(out);
  return Result::Ok;
}

}  // namespace registry
