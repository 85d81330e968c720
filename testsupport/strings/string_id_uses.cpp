/*
 * Finds string ids in C++ source by regular expressions, without parsing it. ModuleSources reads
 * the files; StringIdUsesIn first gathers the constants of all of them, then looks for the calls
 * and turns each id into a number with its place. Both passes work on text whose line comments are
 * blanked.
 */
#include "testsupport/strings/string_id_uses.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace testsupport {
namespace {

const std::string kId = R"(([A-Za-z_]\w*|0[xX][0-9A-Fa-f]+|\d+))";
// An argument that may hold one level of parentheses: AfxGetResourceHandle().
const std::string kArgument = R"((?:[^,()]|\([^()]*\))+)";

// The calls whose argument (the first group) is a string id.
const std::vector<std::regex>& UsePatterns() {
  // Built once, on first use. The groups in kArgument do not capture, so the id is group 1 in each
  // pattern, whatever stands before it.
  static const std::vector<std::regex> patterns{
      std::regex(R"(\bLoadString[AW]?\s*\(\s*)" + kArgument + R"(,\s*)" + kId + R"(\s*,)"),
      std::regex(R"((?:\.|->)\s*LoadString\s*\(\s*)" + kId + R"(\s*\))"),
      std::regex(R"(\bAfxMessageBox\s*\(\s*)" + kId + R"(\s*[,)])"),
      std::regex(R"(\bSetRegistryKey\s*\(\s*)" + kId + R"(\s*\))"),
      std::regex(R"(\bCPropertySheet\s*\(\s*)" + kId + R"(\s*[,)])"),
      std::regex(R"(\bCPropertyPage\s*\(\s*)" + kArgument + R"(,\s*)" + kId + R"(\s*\))"),
  };
  return patterns;
}

// The value must end its line; a comment after it does no harm, being spaces by then.
const std::regex kDefine(R"(#\s*define\s+([A-Za-z_]\w*)\s+\(?\s*(0[xX][0-9A-Fa-f]+|\d+)\s*\)?\s*\n)");
const std::regex kConstant(R"(\bconst(?:expr)?\s+[\w:]+\s+([A-Za-z_]\w*)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*\s*;)");

// Line comments blanked, so that a call in a comment is not a use.
std::string WithoutLineComments(const std::string& text) {
  std::string result = text;
  std::size_t at = 0;
  while ((at = result.find("//", at)) != std::string::npos) {
    const std::size_t end = result.find('\n', at);
    // Overwriting with spaces instead of erasing keeps offsets and line ends in place, which
    // LineOf counts on.
    std::fill(result.begin() + static_cast<std::ptrdiff_t>(at),
              end == std::string::npos ? result.end() : result.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    at = end == std::string::npos ? result.size() : end;
  }
  return result;
}

std::optional<unsigned> NumberOf(const std::string& text) {
  // A name begins with no digit and gives nothing. Base 0 reads the prefix as C++ does: "0x11" is
  // 17 and "010" is 8.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  return static_cast<unsigned>(std::stoul(text, nullptr, 0));
}

int LineOf(const std::string& text, std::size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

}  // namespace

std::vector<StringIdUse> StringIdUsesIn(const std::vector<SourceFile>& files) {
  std::vector<std::string> texts;
  // A set for each name, so that the same value defined twice still counts as one.
  std::map<std::string, std::set<unsigned>> definitions;
  for (const SourceFile& file : files) {
    texts.push_back(WithoutLineComments(file.text));
    for (const std::regex* pattern : {&kDefine, &kConstant}) {
      for (std::sregex_iterator it(texts.back().begin(), texts.back().end(), *pattern), end; it != end; ++it) {
        // Both patterns let only a number into group 2, so NumberOf has a value here.
        definitions[(*it)[1]].insert(*NumberOf((*it)[2]));
      }
    }
  }
  // A second pass, as a constant may be defined in a file that comes after its use. Uses come out
  // by file, then by pattern, not by line, and repeats are kept.
  std::vector<StringIdUse> uses;
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (const std::regex& pattern : UsePatterns()) {
      for (std::sregex_iterator it(texts[i].begin(), texts[i].end(), pattern), end; it != end; ++it) {
        const std::string named = (*it)[1];
        std::optional<unsigned> id = NumberOf(named);
        if (!id) {
          auto found = definitions.find(named);
          // An unknown name is mostly a variable, whose value the text cannot tell.
          if (found == definitions.end() || found->second.size() != 1) continue;
          id = *found->second.begin();
        }
        // The place is the id's own, which in a call spread over lines may be below the call's
        // name.
        const std::size_t offset = static_cast<std::size_t>(it->position(1));
        uses.push_back(StringIdUse{*id, files[i].name + ":" + std::to_string(LineOf(texts[i], offset))});
      }
    }
  }
  return uses;
}

std::vector<SourceFile> ModuleSources(const std::vector<std::string>& folders) {
  std::vector<SourceFile> files;
  for (const std::string& folder : folders) {
    // With the error code, a folder that cannot be opened yields no files instead of throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      if (name.ends_with("_test.cpp") || name.ends_with("_fuzz.cpp")) continue;
      std::ifstream in(entry.path());
      std::ostringstream text;
      text << in.rdbuf();
      files.push_back(SourceFile{name, text.str()});
    }
  }
  return files;
}

}  // namespace testsupport
