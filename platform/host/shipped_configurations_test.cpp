// Every configuration the project ships names the board as the programs
// look for it: the CAPI driver's service "Sorvant" lists its controller
// services, and the network-card list names the same controller service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "registry/regedit4.h"
#include "registry/store.h"

namespace {

// Loads each *.reg file below the configuration folder into a registry store and compares a few
// values with what the programs look for. The files found become the parameters of the suite, so a
// new file is tested without a change here. SetUp parses the file, and Shown turns a value into
// text, so a missing or mistyped value appears in the failure message.
constexpr char16_t kServices[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";
constexpr char16_t kNetworkCard[] =
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1";

// config/ and its folders: each *.reg by its path below config/.
std::vector<std::string> ShippedConfigurations() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SORVANT_CONFIG_DIR)) {
    if (entry.path().extension() == ".reg") {
      files.push_back(std::filesystem::relative(entry.path(), SORVANT_CONFIG_DIR).string());
    }
  }
  // Directory iteration has no fixed order; sorting keeps the order of the tests stable.
  std::sort(files.begin(), files.end());
  return files;
}

class ShippedConfiguration : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::ifstream file(std::string(SORVANT_CONFIG_DIR) + "/" + GetParam(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const registry::LoadResult loaded = registry::LoadRegedit4(store_, text.str());
    // A fatal failure in SetUp keeps the test body from running, so no check sees a partly loaded
    // store.
    ASSERT_TRUE(loaded.ok) << GetParam() << ":" << loaded.line << ": " << loaded.message;
  }

  // A string value as "text", a multi-string as [first, second]; a note
  // for a value that is missing or of another type.
  std::string Shown(const std::u16string& key, std::u16string_view name) const {
    registry::KeyHandle handle;
    registry::Value value;
    // The value is queried only once the key is open. A missing key and a missing value give the
    // same note.
    if (store_.OpenKey(key, handle) != registry::Result::Ok ||
        store_.QueryValue(handle, name, value) != registry::Result::Ok) {
      return "(missing)";
    }
    const std::optional<std::u16string> units = registry::Utf16FromBytes(value.data);
    if (!units || (value.type != registry::TypeSz && value.type != registry::TypeMultiSz)) {
      return "(type " + std::to_string(value.type) + ")";
    }
    // One empty string to begin with keeps back() and front() valid when the value has no units.
    std::vector<std::string> strings{""};
    for (char16_t unit : *units) {
      if (unit == 0) {
        strings.emplace_back();
      } else {
        strings.back() += unit < 0x80 ? static_cast<char>(unit) : '?';
      }
    }
    if (value.type == registry::TypeSz) return "\"" + strings.front() + "\"";
    std::string list = "[";
    // Each string ends in a zero and the list in one more, so the split leaves two empty strings
    // at the end: Sorvant1 with two zeros gives three entries, and only i = 0 is listed. Adding 2
    // to i, instead of subtracting it from size(), avoids wrapping below zero for a single entry.
    for (std::size_t i = 0; i + 2 < strings.size(); ++i) list += (i ? ", " : "") + strings[i];
    return list + "]";
  }

  bool KeyExists(const std::u16string& key) const {
    registry::KeyHandle handle;
    return store_.OpenKey(key, handle) == registry::Result::Ok;
  }

  registry::Store store_;
};

TEST_P(ShippedConfiguration, NamesTheCapiDriverAndItsControllerAsTheProgramsFindThem) {
  const std::u16string driver = std::u16string(kServices) + u"Sorvant";
  EXPECT_EQ(Shown(driver, u"ImagePath"), "\"\\SystemRoot\\system32\\drivers\\Ondrick.sys\"");
  EXPECT_EQ(Shown(driver + u"\\Parameters", u"Controllers"), "[Sorvant1]");
  EXPECT_TRUE(KeyExists(std::u16string(kServices) + u"Sorvant1\\Parameters\\Line1"));
  EXPECT_EQ(Shown(kNetworkCard, u"ProductName"), "\"Sorvant\"");
  EXPECT_EQ(Shown(kNetworkCard, u"ServiceName"), "\"Sorvant1\"");
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedConfiguration, ::testing::ValuesIn(ShippedConfigurations()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // boards/isa-pnp.reg is boards_isa_pnp.
                           std::string name = info.param.substr(0, info.param.size() - 4);
                           // Test names may hold only letters, digits and underscores. The names
                           // must also differ, so two paths that become equal here would clash.
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
