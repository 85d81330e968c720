#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/client_program.h"
#include "testsupport/row_name.h"
#include "windows.h"

namespace {

constexpr char kSwissGerman[] = "de-CH";
constexpr char kNeutral[] = "neutral";
constexpr char kEnglishUs[] = "en-US";
constexpr char kFrench[] = "fr-FR";

const win32::ResourceEntry kEntries[] = {
    {6, 7, 0x0807, kSwissGerman, sizeof kSwissGerman},
    {6, 7, 0x0000, kNeutral, sizeof kNeutral},
    {6, 7, 0x0409, kEnglishUs, sizeof kEnglishUs},
    {6, 9, 0x040C, kFrench, sizeof kFrench},
    {"Typelib", "Main", 0x0409, kEnglishUs, sizeof kEnglishUs},
};
const win32::ResourceTable kTable{kEntries, 5};

struct LookupCase {
  const char* name;
  LPCSTR type;
  LPCSTR id;
  WORD language;
  const char* expected;  // null: not found
  DWORD error;
};

class ResourceLookupOrder : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ResourceLookupOrder, PicksTheEntryOfTheFirstLanguageInOrder) {
  const LookupCase& c = GetParam();
  DWORD error = 0;
  const win32::ResourceEntry* entry = win32::FindResourceEntry(kTable, c.type, c.id, c.language, false, error);
  if (c.expected == nullptr) {
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(error, c.error);
    return;
  }
  ASSERT_NE(entry, nullptr) << "error " << error;
  EXPECT_STREQ(static_cast<const char*>(entry->Data), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ResourceLookupOrder,
    ::testing::Values(
        LookupCase{"exact swiss german", RT_STRING, MAKEINTRESOURCE(7), 0x0807, kSwissGerman, 0},
        LookupCase{"german of germany takes the primary language", RT_STRING, MAKEINTRESOURCE(7), 0x0407,
                   kSwissGerman, 0},
        LookupCase{"italian takes neutral", RT_STRING, MAKEINTRESOURCE(7), 0x0410, kNeutral, 0},
        LookupCase{"exact english us", RT_STRING, MAKEINTRESOURCE(7), 0x0409, kEnglishUs, 0},
        LookupCase{"british english takes us as its primary language", RT_STRING, MAKEINTRESOURCE(7), 0x0809,
                   kEnglishUs, 0},
        LookupCase{"only french present is taken for any", RT_STRING, MAKEINTRESOURCE(9), 0x0407, kFrench, 0},
        LookupCase{"id written as text", RT_STRING, "#7", 0x0409, kEnglishUs, 0},
        LookupCase{"named type and name without case", "TYPELIB", "main", 0x0409, kEnglishUs, 0},
        LookupCase{"missing id", RT_STRING, MAKEINTRESOURCE(8), 0x0409, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
        LookupCase{"missing type", RT_MENU, MAKEINTRESOURCE(7), 0x0409, nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
        LookupCase{"name is not an id", RT_STRING, "7", 0x0409, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND}),
    testsupport::RowName{});

TEST(ResourceLookup, ExactLanguageOnlyRefusesAnotherLanguage) {
  DWORD error = 0;
  EXPECT_EQ(win32::FindResourceEntry(kTable, RT_STRING, MAKEINTRESOURCE(9), 0x0409, true, error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

// A program that loaded the resource DLL.
class ModuleResourceCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    dll = LoadLibraryA("Win32ResourceDll.dll");
    ASSERT_NE(dll, nullptr);
  }
  void TearDown() override {
    if (dll != nullptr) FreeLibrary(dll);
  }

  testsupport::ClientProgram program{"resources"};
  HMODULE dll = nullptr;
};

TEST_F(ModuleResourceCalls, FindLoadLockAndSizeGiveTheModulesBytes) {
  HRSRC found = FindResourceA(dll, MAKEINTRESOURCE(101), "REGISTRY");
  ASSERT_NE(found, nullptr) << GetLastError();
  HGLOBAL loaded = LoadResource(dll, found);
  ASSERT_NE(loaded, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(loaded));
  EXPECT_EQ(std::string(bytes, SizeofResource(dll, found)), "HKCR { }");
}

TEST_F(ModuleResourceCalls, FindResourceExTakesTheLanguageOrder) {
  HRSRC found = FindResourceExA(dll, RT_STRING, MAKEINTRESOURCE(8), 0x0409);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(dll, found))), "en-GB");
}

TEST_F(ModuleResourceCalls, MissingResourcesSayWhatIsMissing) {
  EXPECT_EQ(FindResourceA(dll, MAKEINTRESOURCE(102), "REGISTRY"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceA(dll, MAKEINTRESOURCE(1), RT_VERSION), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST_F(ModuleResourceCalls, AModuleWithoutResourcesOrNotLoadedHasNone) {
  HMODULE other = LoadLibraryA("MachStateDll.dll");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(FindResourceA(other, MAKEINTRESOURCE(1), RT_MESSAGETABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  FreeLibrary(other);
  EXPECT_EQ(FindResourceA(other, MAKEINTRESOURCE(1), RT_MESSAGETABLE), nullptr);
}

}  // namespace
