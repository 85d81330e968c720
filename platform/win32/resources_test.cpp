/*
 * Checks resource lookup and the calls built on it, at three levels. A small table in memory
 * drives FindResourceEntry directly, which pins the language order without loading a module. The
 * tests on the ModuleResourceCalls fixture go through the Win32 calls instead: SetUp loads a DLL
 * with known resources, and finding, strings and version information are then read from that
 * handle or by the module's file name. Some of them write the user's locale to the registry first,
 * because LoadString picks its language from there. The version block tests need no module and
 * work on byte vectors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/client_program.h"
#include "testsupport/row_name.h"
#include "windows.h"

namespace {

constexpr char kSwissGerman[] = "de-CH";
constexpr char kNeutral[] = "neutral";
constexpr char kEnglishUs[] = "en-US";
constexpr char kFrench[] = "fr-FR";

// Three entries share type 6 (RT_STRING) and name 7 and differ in language alone; each one's data
// is a text naming its language, so a test can tell which was picked. Swiss German stands first:
// when a request for Italian gives neutral, the neutral step must have come before the fallback to
// the first candidate.
const win32::ResourceEntry kEntries[] = {
    {6, 7, 0x0807, kSwissGerman, sizeof kSwissGerman},
    {6, 7, 0x0000, kNeutral, sizeof kNeutral},
    {6, 7, 0x0409, kEnglishUs, sizeof kEnglishUs},
    {6, 9, 0x040C, kFrench, sizeof kFrench},
    {"Typelib", "Main", 0x0409, kEnglishUs, sizeof kEnglishUs},
};
// The count is written by hand and has to follow the number of rows in kEntries.
const win32::ResourceTable kTable{kEntries, 5};

struct LookupCase {
  const char* name;
  LPCSTR type;
  // Either an id in the pointer's low word, from MAKEINTRESOURCE, or a real string such as "#7" or
  // "main".
  LPCSTR id;
  WORD language;
  const char* expected;  // null: not found
  // Compared only when expected is null; the rows that find an entry leave it 0.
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
  // An assertion rather than an expectation, since the next line reads through entry.
  ASSERT_NE(entry, nullptr) << "error " << error;
  EXPECT_STREQ(static_cast<const char*>(entry->Data), c.expected);
}

// PRIMARYLANGID keeps the low ten bits, so British 0x0809 and US 0x0409 both reduce to 0x09 and
// match. Italian 0x0410 reduces to 0x10, which no entry has, and moves on to neutral. Name 9
// exists in French alone, so a German request falls through every step to the first candidate. The
// text "7" lacks the "#" and is compared as a name, which an entry with an id cannot match.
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

// Name 9 has a French entry, so type and name both match and the language alone is refused. With
// exactOnly false the same request would return the French entry.
TEST(ResourceLookup, ExactLanguageOnlyRefusesAnotherLanguage) {
  DWORD error = 0;
  EXPECT_EQ(win32::FindResourceEntry(kTable, RT_STRING, MAKEINTRESOURCE(9), 0x0409, true, error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

// A program that loaded the resource DLL.
class ModuleResourceCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument, 1, replaces a value already in the environment. TearDown leaves the
    // variable set.
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    dll = LoadLibraryA("Win32ResourceDll.dll");
    ASSERT_NE(dll, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when dll may still be null.
    if (dll != nullptr) FreeLibrary(dll);
  }

  // Built before SetUp and destroyed after TearDown, so the DLL is loaded and freed while the
  // program exists.
  testsupport::ClientProgram program{"resources"};
  HMODULE dll = nullptr;
};

TEST_F(ModuleResourceCalls, FindLoadLockAndSizeGiveTheModulesBytes) {
  HRSRC found = FindResourceA(dll, MAKEINTRESOURCE(101), "REGISTRY");
  ASSERT_NE(found, nullptr) << GetLastError();
  HGLOBAL loaded = LoadResource(dll, found);
  ASSERT_NE(loaded, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(loaded));
  // The string is built from pointer and size because resource data need not end in a NUL; the
  // eight characters expected also pin the size.
  EXPECT_EQ(std::string(bytes, SizeofResource(dll, found)), "HKCR { }");
}

TEST_F(ModuleResourceCalls, FindResourceExTakesTheLanguageOrder) {
  // A request for US English yields the British text, so the match came from a step after the
  // exact one.
  HRSRC found = FindResourceExA(dll, RT_STRING, MAKEINTRESOURCE(8), 0x0409);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(dll, found))), "en-GB");
}

TEST_F(ModuleResourceCalls, MissingResourcesSayWhatIsMissing) {
  EXPECT_EQ(FindResourceA(dll, MAKEINTRESOURCE(102), "REGISTRY"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // No entry of the menu type exists, so the error names the type; above, the type was there and
  // only id 102 was missing.
  EXPECT_EQ(FindResourceA(dll, MAKEINTRESOURCE(1), RT_MENU), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST_F(ModuleResourceCalls, AModuleWithoutResourcesOrNotLoadedHasNone) {
  HMODULE other = LoadLibraryA("MachStateDll.dll");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(FindResourceA(other, MAKEINTRESOURCE(1), RT_MESSAGETABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  FreeLibrary(other);
  // The handle still has its old value but is no longer a loaded image, so ModuleResources turns
  // it down.
  EXPECT_EQ(FindResourceA(other, MAKEINTRESOURCE(1), RT_MESSAGETABLE), nullptr);
}

}  // namespace

namespace {

// Stores the locale as text under the current user's key. An assertion that fails here returns
// from this helper only; the calling test carries on.
void SetUserLocale(const char* locale) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The registry size of a REG_SZ value counts the terminating NUL, hence the + 1.
  ASSERT_EQ(RegSetValueExA(key, "Locale", 0, REG_SZ, reinterpret_cast<const BYTE*>(locale),
                           static_cast<DWORD>(std::strlen(locale) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(ModuleResourceCalls, LanguagesComeFromTheMachineConfiguration) {
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
  // The text is read as hexadecimal: "00000807" gives the language 0x0807.
  SetUserLocale("00000807");
  EXPECT_EQ(GetUserDefaultLangID(), 0x0807);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0807U);
  // A value that does not parse gives US English again, the same result as before the key was
  // written.
  SetUserLocale("not a number");
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
}

struct LoadStringCase {
  const char* name;
  UINT id;
  // The buffer size in characters, with the NUL counted; result does not count it.
  int size;
  const char* expected;
  int result;
};

// WithParamInterface adds the parameters to the existing fixture, so its SetUp still loads the DLL
// for each case.
class LoadStringTruncation : public ModuleResourceCalls, public ::testing::WithParamInterface<LoadStringCase> {};

TEST_P(LoadStringTruncation, CopiesAtMostSizeLessOneAndANul) {
  const LoadStringCase& c = GetParam();
  char ansi[64];
  // The filler makes a missing NUL or an untouched buffer show up as stray x characters in the
  // comparison.
  std::memset(ansi, 'x', sizeof ansi);
  EXPECT_EQ(LoadStringA(dll, c.id, ansi, c.size), c.result);
  EXPECT_STREQ(ansi, c.expected);
  WCHAR wide[64];
  std::fill(std::begin(wide), std::end(wide), u'x');
  EXPECT_EQ(LoadStringW(dll, c.id, wide, c.size), c.result);
  // Widening the expected text char by char is enough because the texts in the cases are plain
  // ASCII.
  EXPECT_EQ(std::u16string(wide), std::u16string(c.expected, c.expected + std::strlen(c.expected)));
}

// A string's block is id / 16 + 1 and its slot id % 16. Id 17 is slot 1 of block 2, id 3 is slot 3
// of block 1, and id 40 would need block 40 / 16 + 1 = 3. With size 6 at most five characters are
// copied, so "Modems" becomes "Modem" and the result is 5; size 1 leaves room for the NUL alone.
INSTANTIATE_TEST_SUITE_P(Strings, LoadStringTruncation,
                         ::testing::Values(LoadStringCase{"whole", 1, 64, "Modems", 6},
                                           LoadStringCase{"exactly fitting", 1, 7, "Modems", 6},
                                           LoadStringCase{"one short", 1, 6, "Modem", 5},
                                           LoadStringCase{"room for the nul only", 1, 1, "", 0},
                                           LoadStringCase{"second block", 17, 64, "Seventeen", 9},
                                           LoadStringCase{"missing in a present block", 3, 64, "", 0},
                                           LoadStringCase{"missing block", 40, 64, "", 0}),
                         testsupport::RowName{});

// The German text has 17 characters, and its first letter is the single byte 0xC4 in the ANSI
// form, so both calls return the same count.
TEST_F(ModuleResourceCalls, LoadStringTakesTheUsersLanguageAndKeepsAnsiBytes) {
  SetUserLocale("00000407");
  char text[64];
  EXPECT_EQ(LoadStringA(dll, 2, text, sizeof text), 17);
  EXPECT_STREQ(text, "\xC4ndert die Modems");
  WCHAR wide[64];
  EXPECT_EQ(LoadStringW(dll, 2, wide, 64), 17);
  EXPECT_EQ(wide[0], u'\u00C4');
  // Block 2 exists in English only: the lookup order falls back to it.
  EXPECT_EQ(LoadStringA(dll, 17, text, sizeof text), 9);
}

TEST_F(ModuleResourceCalls, VersionInformationGivesTextsTranslationsAndTheFixedRecord) {
  // Starts at 1 so that the 0 expected below must have been written by the call.
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeA("C:\\WINNT\\system32\\Win32ResourceDll.dll", &handle);
  ASSERT_GT(size, 0U);
  EXPECT_EQ(handle, 0U);
  std::vector<BYTE> block(size);
  // One byte too few is refused outright instead of giving a shortened block.
  EXPECT_FALSE(GetFileVersionInfoA("Win32ResourceDll.dll", 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(GetFileVersionInfoA("Win32ResourceDll.dll", 0, size, block.data()));

  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  // Four bytes are one pair of WORDs, the language and then the code page; the pair builds the
  // path of the string table below.
  ASSERT_EQ(length, 4U);
  const auto* pair = static_cast<const WORD*>(value);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 0x04b0);

  char path[64];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\LegalCopyright", pair[0], pair[1]);
  ASSERT_TRUE(VerQueryValueA(block.data(), path, &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "Copyright \xA9 1998 Vesk");
  // The length counts the NUL: 21 characters and one more.
  EXPECT_EQ(length, 22U);
  // Keys are found without regard to case: "stringfileinfo" and "040904B0" differ in case from the
  // spelling used above.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\stringfileinfo\\040904B0\\FileVersion", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "1.45");

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
  // The high word is the major version, 1, and the low word the minor, 0x45.
  EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS, 0x00010045U);

  // First a name missing from an existing table, then a table for a translation that is not there.
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\Comments", &value, &length));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\04070000\\LegalCopyright", &value, &length));
}

TEST_F(ModuleResourceCalls, AModuleWithoutVersionInformationHasNoSize) {
  EXPECT_EQ(GetFileVersionInfoSizeA("MachStateDll.dll", nullptr), 0U);
  EXPECT_EQ(GetFileVersionInfoSizeA("NoSuchModule.dll", nullptr), 0U);
}

}  // namespace

namespace {

// Version bytes whose lengths lie are refused, never read past.
TEST(VersionBlocks, LengthsThatLieAreRefused) {
  const VS_FIXEDFILEINFO fixed{VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, 1, 0, 1, 0, 0, 0, VOS_NT_WINDOWS32, VFT_APP, 0, 0, 0};
  const std::vector<BYTE> good = win32::BuildVersionInfo(fixed, {{0x0409, 0x04b0, {{"LegalCopyright", "(c)"}}}});
  const char* path = "\\StringFileInfo\\040904b0\\LegalCopyright";
  // Shows that the path resolves in the intact bytes, so the failures below come from the changed
  // lengths.
  ASSERT_TRUE(win32::FindVersionValue(good, path).has_value());

  std::vector<BYTE> rootTooLong = good;
  // The first two bytes hold the root's length, low byte first, which now claims 65535 bytes.
  rootTooLong[0] = 0xFF;
  rootTooLong[1] = 0xFF;
  EXPECT_FALSE(win32::FindVersionValue(rootTooLong, path).has_value());

  EXPECT_FALSE(win32::FindVersionValue(std::span<const BYTE>(good.data(), good.size() - 4), path).has_value())
      << "the root no longer fits in the bytes";

  // The string's block claims more than its table holds.
  std::vector<BYTE> childTooLong = good;
  const std::size_t key = std::search(childTooLong.begin(), childTooLong.end(), std::begin(u8"L\0e\0g"),
                                      std::end(u8"L\0e\0g") - 1) - childTooLong.begin();
  // A search without a match returns the end, which makes key equal to the size; this stops the
  // test before the write below.
  ASSERT_LT(key, childTooLong.size());
  // Three WORDs stand before a block's key, the first being its length, so key - 6 is that
  // length's low byte. 0xF0 claims at least 240 bytes for a block that holds one short name and
  // "(c)".
  childTooLong[key - 6] = 0xF0;
  EXPECT_FALSE(win32::FindVersionValue(childTooLong, path).has_value());
}

// A root of 14 bytes whose key fills it: its empty value lies where padding
// would put it, past the 15 bytes there are.
TEST(VersionBlocks, AnEmptyValueAfterTheLastByteStaysInside) {
  const std::vector<BYTE> bytes{0x0e, 0, 0, 0, 1, 0, 'V', 0, 'a', 0, 0, 0x0a, 0, 0, 0};
  const std::optional<win32::VersionValue> value = win32::FindVersionValue(bytes, "\\");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->Length, 0U);
  // With no bytes to read, an offset equal to the size is still inside.
  EXPECT_LE(value->Offset, bytes.size());
}

}  // namespace
