/*
 * Feeds small REGEDIT4 texts to LoadRegedit4 and checks what ends up in a Store. Refused texts
 * must give the exact line and message and leave the store as it was, while accepted ones are
 * checked by opening keys under their \Registry paths and reading the values back. The tests share
 * no state: each builds its own Store, and the table-driven ones build a new one for each row.
 * SaveRegedit4 serves as a snapshot where a whole store has to be compared before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/regedit4.h"
#include "test_support.h"
#include "testsupport/hex.h"

namespace registry {
namespace {


// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so
// cannot be used in a function that returns one. A missing key or value is therefore recorded as a
// failure, and the caller goes on with the Value as it stands.
Value ReadValue(const Store& store, std::u16string_view path, std::u16string_view name) {
  KeyHandle key;
  Value value;
  EXPECT_EQ(store.OpenKey(path, key), Result::Ok);
  EXPECT_EQ(store.QueryValue(key, name, value), Result::Ok);
  return value;
}

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The message is compared in full, so rewording an error in the reader means changing the matching
// row here.
TEST(Regedit4Load, RefusesMalformedFilesNamingTheLineAndTheFault) {
  struct Case {
    const char* what;
    // Must be a std::string: some rows hold a NUL in the middle, and the reader has to receive the
    // text after it too.
    std::string text;
    int line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no header", "[HKEY_LOCAL_MACHINE\\A]\n", 1, "missing REGEDIT4 header"},
      {"empty file", "", 1, "missing REGEDIT4 header"},
      {"another header", "REGEDIT5\n\n", 1, "missing REGEDIT4 header"},
      {"value before any section", "REGEDIT4\n\n\"a\"=\"b\"\n", 3, "value before any section"},
      {"unknown root", "REGEDIT4\n\n[HKEY_NOWHERE\\A]\n", 3, "unknown root key 'HKEY_NOWHERE'"},
      {"unclosed section", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A\n", 3, "section header without closing ']'"},
      {"empty key name", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 3,
       "empty key name in 'HKEY_LOCAL_MACHINE\\A\\\\B'"},
      {"key name too long", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", 3,
       "key name longer than 255 characters"},
      {"key path too deep", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE" + Repeated("\\k", 520) + "]\n", 3,
       "key path deeper than 512 levels"},
      {"value name too long",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"" + std::string(16384, 'v') + "\"=dword:00000001\n", 4,
       "value name longer than 16383 characters"},
      {"deleting a root", "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE]\n", 3, "a root key cannot be deleted"},
      {"unterminated string", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"open\n", 4,
       "unterminated string"},
      {"name closed early", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a=\"b\n", 4,
       "missing '=' after the value name"},
      {"name never closed", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"abc\n", 4, "unterminated value name"},
      {"missing =", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\" \"b\"\n", 4,
       "missing '=' after the value name"},
      {"unknown escape", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"x\\ny\"\n", 4,
       "unknown escape '\\n' in string"},
      {"text after string", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"x\" y\n", 4,
       "unexpected text after the string"},
      {"bad UTF-8", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"\xC3\"\n", 4, "string is not valid UTF-8"},
      {"dword not hex", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:0000abcg\n", 4,
       "bad dword '0000abcg'"},
      {"dword too long", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:000000001\n", 4,
       "bad dword '000000001'"},
      {"dword empty", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:\n", 4, "bad dword ''"},
      {"bad hex byte", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,0g,03\n", 4, "bad hex byte '0g'"},
      {"three-digit byte", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,023\n", 4,
       "bad hex byte '023'"},
      {"trailing comma", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,\n", 4, "missing hex byte"},
      {"bad byte on a continuation line",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,\\\n  02,\\\n  zz\n", 6, "bad hex byte 'zz'"},
      {"continuation past the end", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,\\\n", 4,
       "line continues past the end of the file"},
      {"bad type", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex(x):01\n", 4,
       "bad value type in 'hex(x):'"},
      {"type never closed", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex(7,01\n", 4,
       "bad value type in 'hex(7,01'"},
      {"multi-string not UTF-8", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex(7):ff,00,00\n", 4,
       "string data of hex(7) is not valid UTF-8"},
      {"blank inside the keyword", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex :01\n", 4,
       "unknown value data 'hex :01'"},
      {"unknown data", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=qword:1\n", 4,
       "unknown value data 'qword:1'"},
      {"stray text", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\nName=1\n", 4,
       "expected a [section], a value or a ; comment"},
      {"value under a deleted key", "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"b\"\n", 4,
       "value in a section that deletes its key"},
      // Names the file could not write back.
      {"NUL in a key name", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A" + std::string(1, '\0') + "B]\n", 3,
       "NUL or line break in key path"},
      {"carriage return in a key name", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A\rB]\n", 3,
       "NUL or line break in key path"},
      {"NUL in a value name",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a" + std::string(1, '\0') + "b\"=dword:00000001\n", 4,
       "NUL or line break in value name"},
      {"carriage return in a value name", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\rb\"=dword:00000001\n", 4,
       "NUL or line break in value name"},
  };
  for (const Case& c : cases) {
    // A new store for each row keeps a change wrongly let through by one row from affecting the
    // next.
    Store store;
    const LoadResult result = LoadRegedit4(store, c.text);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.line, c.line) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
  }
}

// Loading is all or nothing: the valid changes ahead of a fault must not show. The first load
// provides a key to delete, a value to overwrite and a value to remove, so that each kind of
// change would be visible in the saved text.
TEST(Regedit4Load, LeavesTheStoreUntouchedWhenAFileIsRefused) {
  Store store;
  ASSERT_TRUE(LoadRegedit4(store,
                           "REGEDIT4\n\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Sorvant]\n"
                           "\"Kept\"=dword:00000001\n"
                           "\"Doomed\"=\"x\"\n\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Sorvant\\Sub]\n")
                  .ok);
  const std::string before = SaveRegedit4(store);
  KeyHandle sub;
  // Opened before the refused load, so the handle refers to the very key that the refused file
  // asks to delete.
  ASSERT_EQ(store.OpenKey(u"\\Registry\\Machine\\Software\\Sorvant\\Sub", sub), Result::Ok);

  // Every kind of change comes before the fault on the last line.
  const LoadResult result = LoadRegedit4(store,
                                         "REGEDIT4\n\n"
                                         "[-HKEY_LOCAL_MACHINE\\Software\\Sorvant\\Sub]\n\n"
                                         "[HKEY_LOCAL_MACHINE\\Software\\Sorvant]\n"
                                         "\"Kept\"=dword:00000002\n"
                                         "\"Doomed\"=-\n\n"
                                         "[HKEY_LOCAL_MACHINE\\Software\\New]\n"
                                         "\"a\"=hex:01,02\n"
                                         "\"b\"=dword:xyz\n");
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(result.line, 11);
  EXPECT_EQ(SaveRegedit4(store), before);
  KeyInfo info;
  // Comparing saved text would not notice a tree that was deleted and then rebuilt. The handle
  // would, because deleting a key marks its node for good and the query would then return
  // KeyDeleted.
  EXPECT_EQ(store.QueryKeyInfo(sub, info), Result::Ok) << "a handle into the old tree must stay usable";
}

// Checks the stored type and raw bytes for each way of writing a value. Strings are stored as
// UTF-16 with a closing NUL, so even an empty string takes two zero bytes.
TEST(Regedit4Load, StoresEachValueFormAsThePlatformStoresIt) {
  struct Case {
    std::string line;
    std::u16string name;
    // The number in hex(...) is itself hexadecimal, which is why hex(b) is expected as type 11.
    std::uint32_t type;
    Bytes data;
  };
  // A dword is stored low byte first and may have fewer than eight digits: 0000ABcd becomes cd ab
  // 00 00, and 7 becomes 07 00 00 00. Only hex(2) and hex(7) hold 8-bit text that is widened to
  // UTF-16, so 25,41,25,00 becomes the eight bytes of "%A%" and its NUL. hex(1) is taken byte for
  // byte, and 41,00 stays two bytes long. Blanks around the equals sign are accepted.
  const std::vector<Case> cases = {
      {"@=\"Default\"", u"", TypeSz, StringData(u"Default")},
      {"\"Path\"=\"C:\\\\dir\\\\\\\"x\\\"\"", u"Path", TypeSz, StringData(u"C:\\dir\\\"x\"")},
      {"\"Empty\"=\"\"", u"Empty", TypeSz, {0, 0}},
      {"\"Gr\xC3\xBC\xC3\x9F\"=\"\xE2\x9C\x93 \xF0\x9D\x84\x9E\"", u"Gr\u00fc\u00df", TypeSz,
       StringData(u"\u2713 \U0001D11E")},
      {"\"Count\"=dword:0000ABcd", u"Count", TypeDword, {0xcd, 0xab, 0, 0}},
      {"\"Short\"=dword:7", u"Short", TypeDword, {7, 0, 0, 0}},
      {"\"Blob\"=hex:00,FF,7f", u"Blob", TypeBinary, {0x00, 0xff, 0x7f}},
      {"\"Nothing\"=hex:", u"Nothing", TypeBinary, {}},
      {"\"None\"=hex(0):01", u"None", TypeNone, {1}},
      {"\"Qword\"=hex(b):01,00,00,00,00,00,00,00", u"Qword", 11, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"\"RawSz\"=hex(1):41,00", u"RawSz", TypeSz, {0x41, 0x00}},
      {"\"Expand\"=hex(2):25,41,25,00", u"Expand", TypeExpandSz, StringData(u"%A%")},
      {"\"Multi\"=hex(7):61,00,c3,bc,00,00", u"Multi", TypeMultiSz, MultiStringData({u"a", u"\u00fc"})},
      {"\"Spaced\" = hex:01", u"Spaced", TypeBinary, {1}},
  };
  for (const Case& c : cases) {
    Store store;
    const LoadResult result = LoadRegedit4(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\V]\n" + c.line + "\n");
    // ASSERT ends the whole test at the first row that does not load, since there would be no
    // value to read back.
    ASSERT_TRUE(result.ok) << c.line << ": line " << result.line << ": " << result.message;
    const Value value = ReadValue(store, u"\\Registry\\Machine\\V", c.name);
    EXPECT_EQ(value.type, c.type) << c.line;
    EXPECT_EQ(value.data, c.data) << c.line << "\n got " << testsupport::Hex(value.data) << "\nwant " << testsupport::Hex(c.data);
  }
}

// The lines end in CR LF, so the reader has to find the continuation backslash in front of the CR
// as well. The blanks that start a continued line are not part of the data.
TEST(Regedit4Load, JoinsContinuationLinesOfHexData) {
  Store store;
  const LoadResult result = LoadRegedit4(store,
                                         "REGEDIT4\r\n\r\n"
                                         "[HKEY_LOCAL_MACHINE\\V]\r\n"
                                         "\"Long\"=hex:01,02,\\\r\n"
                                         "    03,04,\\\r\n"
                                         "  05\r\n");
  ASSERT_TRUE(result.ok) << result.line << ": " << result.message;
  EXPECT_EQ(ReadValue(store, u"\\Registry\\Machine\\V", u"Long").data, (Bytes{1, 2, 3, 4, 5}));
}

// Deleting a key in a file takes everything below it along, unlike Store::DeleteKey, which refuses
// a key that has subkeys. Names match without regard to case, so "tree" removes Tree and "go"
// removes Go.
TEST(Regedit4Load, DeletesKeyTreesAndValues) {
  Store store;
  ASSERT_TRUE(LoadRegedit4(store,
                           "REGEDIT4\n\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Tree\\Branch\\Leaf]\n"
                           "\"x\"=dword:00000001\n\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Values]\n"
                           "\"Stay\"=dword:00000001\n"
                           "\"Go\"=dword:00000002\n")
                  .ok);
  // Held across the second load to show what becomes of a handle two levels below the deleted key.
  KeyHandle leaf;
  ASSERT_EQ(store.OpenKey(u"\\Registry\\Machine\\Software\\Tree\\Branch\\Leaf", leaf), Result::Ok);

  const LoadResult result = LoadRegedit4(store,
                                         "REGEDIT4\n\n"
                                         "; deleting what is not there is no fault\n"
                                         "[-HKEY_LOCAL_MACHINE\\Software\\Missing]\n"
                                         "[-hkey_local_machine\\SOFTWARE\\tree]\n\n"
                                         "[HKEY_LOCAL_MACHINE\\Software\\Values]\n"
                                         "\"go\"=-\n"
                                         "\"NeverWas\"=-\n");
  // Deleting a missing key or a missing value must not make the load fail.
  ASSERT_TRUE(result.ok) << result.line << ": " << result.message;
  KeyHandle key;
  EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\Software\\Tree", key), Result::NotFound);
  // An empty path means the base key itself, so the result tells the state of leaf: KeyDeleted,
  // not NotFound, because the deletion marks each key of the tree.
  EXPECT_EQ(store.OpenKey(leaf, u"", key), Result::KeyDeleted);
  ASSERT_EQ(store.OpenKey(u"\\Registry\\Machine\\Software\\Values", key), Result::Ok);
  Value value;
  EXPECT_EQ(store.QueryValue(key, u"Stay", value), Result::Ok);
  EXPECT_EQ(store.QueryValue(key, u"Go", value), Result::NotFound);
}

// HKEY_CURRENT_USER depends on the user name given to the store, whereas HKEY_CLASSES_ROOT always
// leads to the machine's Software\Classes. The text also starts with a UTF-8 byte order mark,
// which must not hide the header.
TEST(Regedit4Load, PlacesTheUserRootsWhereTheStoreSays) {
  Store store(StoreSettings{u"Tester"});
  ASSERT_TRUE(LoadRegedit4(store,
                           "\xEF\xBB\xBFREGEDIT4\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Sorvant]\n"
                           "\"a\"=dword:00000001\n\n"
                           "[HKEY_CLASSES_ROOT\\.reg]\n"
                           "@=\"regfile\"\n")
                  .ok);
  EXPECT_EQ(ReadValue(store, u"\\Registry\\User\\Tester\\Software\\Sorvant", u"a").data, DwordData(1));
  // The empty name reads the default value, written as @ in the file.
  EXPECT_EQ(ReadValue(store, u"\\Registry\\Machine\\Software\\Classes\\.reg", u"").data,
            StringData(u"regfile"));
}

}  // namespace
}  // namespace registry
