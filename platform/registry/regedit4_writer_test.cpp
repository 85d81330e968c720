/*
 * Checks the text that SaveRegedit4 and ExportRegedit4 produce, byte for byte, since the canonical
 * form has one spelling for a given store. Stores are filled either by loading text or through
 * CreateKey and SetValue, then saved and compared with a fixture or a literal. Where a saved text
 * is loaded again, a second save must reproduce it. The .DEFAULT section expected under HKEY_USERS
 * in stores that never created it comes from the Store constructor, which adds the current user's
 * key.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "registry/regedit4.h"
#include "test_support.h"

namespace registry {
namespace {

// The fixtures' folder comes from the build: __FILE__ may be a path relative
// to wherever the compiler ran.
std::string ReadFixture(const char* name) {
  const std::filesystem::path path = std::filesystem::path(SORVANT_REGISTRY_TESTDATA) / name;
  // Binary mode keeps line endings as they are on disk; a translated CR LF would spoil a
  // byte-for-byte comparison.
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The first line where two texts part, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, x));
    const bool moreB = static_cast<bool>(std::getline(b, y));
    // getline drops the newline, so "a\n" and "a" yield the same lines and can only be told apart
    // by saying so here.
    if (!moreA && !moreB) return "texts differ only in their last newline";
    if (x != y || moreA != moreB) {
      return "line " + std::to_string(line) + ":\n got: " + (moreA ? x : "<end>") +
             "\nwant: " + (moreB ? y : "<end>");
    }
  }
}

TEST(Regedit4Save, RoundTripsTheCanonicalFixtureByteForByte) {
  const std::string fixture = ReadFixture("canonical.reg");
  Store store;
  const LoadResult result = LoadRegedit4(store, fixture);
  ASSERT_TRUE(result.ok) << "line " << result.line << ": " << result.message;
  const std::string saved = SaveRegedit4(store);
  EXPECT_EQ(saved, fixture) << FirstDifference(saved, fixture);
}

// Keys come out sorted without regard to case, values in the order they were first set.
TEST(Regedit4Save, WritesKeysInSortedTreeOrderAndValuesInCreationOrder) {
  Store store;
  KeyHandle key;
  // The third path finds the existing A through "a", so Y is added beside z and A keeps its first
  // spelling. The handle is replaced on each pass and ends up at A\Y, which receives the values
  // below.
  for (const char16_t* path :
       {u"\\Registry\\Machine\\b", u"\\Registry\\Machine\\A\\z", u"\\Registry\\Machine\\a\\Y"}) {
    ASSERT_EQ(store.CreateKey(path, key), Result::Ok);
  }
  ASSERT_EQ(store.SetValue(key, u"second", TypeDword, DwordData(2)), Result::Ok);
  ASSERT_EQ(store.SetValue(key, u"First", TypeSz, StringData(u"1")), Result::Ok);
  EXPECT_EQ(SaveRegedit4(store),
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\A]\n\n"
            "[HKEY_LOCAL_MACHINE\\A\\Y]\n"
            "\"second\"=dword:00000002\n"
            "\"First\"=\"1\"\n\n"
            "[HKEY_LOCAL_MACHINE\\A\\z]\n\n"
            "[HKEY_LOCAL_MACHINE\\b]\n\n"
            "[HKEY_USERS\\.DEFAULT]\n\n");
}

// Setting Type again replaces its data in place, so it still comes before Group.
// HKEY_LOCAL_MACHINE has a section of its own only because it holds a value.
TEST(Regedit4Save, SavesTheStateAfterDeletionsAsIfTheyHadNeverBeenThere) {
  Store store;
  ASSERT_TRUE(LoadRegedit4(store, ReadFixture("canonical.reg")).ok);
  const LoadResult result =
      LoadRegedit4(store,
                   "REGEDIT4\n\n"
                   "[-HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
                   "[-HKEY_USERS\\.DEFAULT\\Software]\n\n"
                   "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Sorvant]\n"
                   "\"Start\"=-\n"
                   "\"ImagePath\"=-\n"
                   "\"Type\"=dword:00000010\n");
  ASSERT_TRUE(result.ok) << "line " << result.line << ": " << result.message;
  const std::string want =
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE]\n"
      "\"MachineWide\"=dword:00000001\n\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM]\n\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\n\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services]\n\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Sorvant]\n"
      "\"Type\"=dword:00000010\n"
      "\"Group\"=\"Extended Base\"\n\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Sorvant\\Parameters]\n"
      "\"Controllers\"=hex(7):53,6f,72,76,61,6e,74,31,00,53,6f,72,76,61,6e,74,32,00,00\n\n"
      "[HKEY_USERS\\.DEFAULT]\n\n";
  const std::string saved = SaveRegedit4(store);
  EXPECT_EQ(saved, want) << FirstDifference(saved, want);
}

// Three bytes cannot be UTF-16, and a name with a line break does not fit on one line, so both
// become comments. The lone surrogate has no UTF-8 form, but its bytes can still be written as
// hex(1). The last value shows that writing goes on after an omission.
TEST(Regedit4Save, WritesWhatTheFileCannotHoldAsACommentInsteadOfLosingItSilently) {
  Store store;
  KeyHandle key;
  ASSERT_EQ(store.CreateKey(u"\\Registry\\Machine\\Odd", key), Result::Ok);
  ASSERT_EQ(store.SetValue(key, u"OddMulti", TypeMultiSz, Bytes{0x41, 0x00, 0x00}), Result::Ok);
  ASSERT_EQ(store.SetValue(key, u"Line\nBreak", TypeDword, DwordData(1)), Result::Ok);
  ASSERT_EQ(store.SetValue(key, u"Lone", TypeSz, StringData(u"\xD800")), Result::Ok);
  ASSERT_EQ(store.SetValue(key, u"Ok", TypeDword, DwordData(1)), Result::Ok);
  EXPECT_EQ(SaveRegedit4(store),
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Odd]\n"
            "; \"OddMulti\" is left out: its data is not UTF-16 text that REGEDIT4 can hold\n"
            "; a value whose name REGEDIT4 cannot hold is left out\n"
            "\"Lone\"=hex(1):00,d8,00,00\n"
            "\"Ok\"=dword:00000001\n\n"
            "[HKEY_USERS\\.DEFAULT]\n\n");
}

TEST(Regedit4Save, WrapsHexDataWithinEightyColumns) {
  Store store;
  KeyHandle key;
  ASSERT_EQ(store.CreateKey(u"\\Registry\\Machine\\Wide", key), Result::Ok);
  // The 70-character name, its quotes and "=hex:" take 77 columns, which leaves no room for a
  // byte, a comma and the backslash. The first line therefore ends in a backslash with no data on
  // it.
  ASSERT_EQ(store.SetValue(key, std::u16string(70, u'n'), TypeBinary, Bytes(520, 0xAB)), Result::Ok);
  ASSERT_EQ(store.SetValue(key, u"SASCalledPartyNumber", TypeBinary, Bytes(300, 0x5A)), Result::Ok);
  const std::string saved = SaveRegedit4(store);
  std::istringstream lines(saved);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // The length includes the continuation backslash but not the newline.
    EXPECT_LE(line.size(), 80u) << "line " << number << ": " << line;
  }
  Store again;
  ASSERT_TRUE(LoadRegedit4(again, saved).ok);
  EXPECT_EQ(SaveRegedit4(again), saved);
}

// The path may be written in any case, but the section headers use the names as the store holds
// them.
TEST(Regedit4Export, WritesOneSubtreeUnderItsStoredNames) {
  Store store;
  ASSERT_TRUE(LoadRegedit4(store, ReadFixture("canonical.reg")).ok);
  std::string text;
  ASSERT_EQ(ExportRegedit4(
                store, "hkey_local_machine\\system\\currentcontrolset\\services\\SORVANT\\parameters", text),
            Result::Ok);
  EXPECT_EQ(text,
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Sorvant\\Parameters]\n"
            "\"Controllers\"=hex(7):53,6f,72,76,61,6e,74,31,00,53,6f,72,76,61,6e,74,32,00,00\n\n");

  // The writer names only HKEY_LOCAL_MACHINE and HKEY_USERS, so the current user's key appears
  // under its place in HKEY_USERS.
  ASSERT_EQ(ExportRegedit4(store, "HKEY_CURRENT_USER", text), Result::Ok);
  EXPECT_EQ(text,
            "REGEDIT4\n\n[HKEY_USERS\\.DEFAULT]\n\n[HKEY_USERS\\.DEFAULT\\Software]\n\"Last\"=\"x\"\n\n");

  // A path with a leading backslash is taken as a kernel path and is not looked up among the HKEY
  // roots.
  ASSERT_EQ(ExportRegedit4(store, "\\Registry\\Machine\\Software\\Sorvant\\ZETA", text), Result::Ok);
  EXPECT_EQ(text, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\zeta]\n\n");

  // The first path has a known root but no such key; the second already fails when its root is
  // translated.
  EXPECT_EQ(ExportRegedit4(store, "HKEY_LOCAL_MACHINE\\Nowhere", text), Result::NotFound);
  EXPECT_EQ(ExportRegedit4(store, "HKEY_NOWHERE", text), Result::NotFound);
}

}  // namespace
}  // namespace registry
