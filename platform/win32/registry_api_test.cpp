/*
 * Runs the registry calls against a small machine registry that is loaded from text before each
 * test and cleared after it. The fixture keeps one open key, vesk, and the tests reach the values
 * and subkeys below it mostly through the A forms, with the W form used to look at the stored
 * UTF-16 bytes. A table of rows covers type, size and error of value queries; the other tests
 * cover string conversion, enumeration order, deletion, key information and the current user's
 * root. The registry belongs to the whole process, so a test must not count on what another one
 * left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntctl/machine_registry.h"
#include "windows.h"

namespace {

class RegistryApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before loading as well, so that keys made elsewhere in the process do not add to the
    // counts and lists the tests expect.
    ntctl::ClearMachineRegistry();
    const registry::LoadResult loaded = ntctl::LoadMachineRegistry(
        "REGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vesk]\n"
        "\"Count\"=dword:0000002a\n"
        "\"Name\"=\"Sorvant\"\n"
        "\"Blob\"=hex:01,02,03\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vesk\\Temp]\n\n");
    // A fatal failure here keeps the test body from running, so no test works on a half-loaded
    // registry.
    ASSERT_TRUE(loaded.ok) << "fixture line " << loaded.line << ": " << loaded.message;
    // The path differs in case from the loaded text, so the whole fixture depends on lookup
    // without case.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\vesk", 0, KEY_ALL_ACCESS, &vesk), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(vesk);
    ntctl::ClearMachineRegistry();
  }

  HKEY vesk = nullptr;
};

// What RegQueryValueEx gives for a value name and a buffer size.
struct QueryCase {
  const char* name;
  // Passed in as *lpcbData; it must not exceed the 64 bytes of the test's buffer.
  DWORD bufferSize;
  LSTATUS error;
  // Type and size are compared only for ERROR_SUCCESS and ERROR_MORE_DATA; in the row for
  // "Missing" they are fillers.
  DWORD type;
  DWORD size;  // *lpcbData afterwards
};
// GoogleTest finds this by its name and signature and prints the row with it when a test fails,
// instead of the raw bytes of the struct.
void PrintTo(const QueryCase& row, std::ostream* out) { *out << row.name << " into " << row.bufferSize << " bytes"; }

class RegistryQueryTest : public RegistryApiTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(RegistryQueryTest, GivesTypeSizeAndError) {
  const QueryCase& expected = GetParam();
  BYTE buffer[64] = {};
  // A type that no row expects, so a call that leaves it unwritten fails the comparison.
  DWORD type = 0xFFFF;
  DWORD size = expected.bufferSize;
  EXPECT_EQ(RegQueryValueExA(vesk, expected.name, nullptr, &type, buffer, &size), expected.error) << expected.name;
  if (expected.error == ERROR_SUCCESS || expected.error == ERROR_MORE_DATA) {
    EXPECT_EQ(type, expected.type) << expected.name;
    EXPECT_EQ(size, expected.size) << expected.name;
  }
}

// The sizes sit on the edge: 4 bytes just hold the DWORD and 3 do not, and 7 is one short of the 8
// for "Sorvant". The last argument names each test, such as "NameIn7Bytes"; these names must
// differ, so two rows may not share both name and size.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryQueryTest,
    ::testing::Values(QueryCase{"Count", 4, ERROR_SUCCESS, REG_DWORD, 4},
                      QueryCase{"count", 64, ERROR_SUCCESS, REG_DWORD, 4},  // names without case
                      QueryCase{"Count", 3, ERROR_MORE_DATA, REG_DWORD, 4},
                      QueryCase{"Name", 64, ERROR_SUCCESS, REG_SZ, 8},  // "Sorvant" and its NUL, as ANSI
                      QueryCase{"Name", 7, ERROR_MORE_DATA, REG_SZ, 8},
                      QueryCase{"Blob", 64, ERROR_SUCCESS, REG_BINARY, 3},
                      QueryCase{"Missing", 64, ERROR_FILE_NOT_FOUND, 0, 0}),
    [](const auto& row) { return row.param.name + std::string("In") + std::to_string(row.param.bufferSize) + "Bytes"; });

TEST_F(RegistryApiTest, MissingKeyGivesFileNotFound) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The table hands out 4, 8, 12 and so on, so 0x7FF0 would be reached only by the 8188th opened
  // key.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x7FF0)), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApiTest, NullBufferAsksForSizeAndWideFormSeesStoredBytes) {
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(vesk, u"Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // Seven letters and the NUL are eight code units of two bytes.
  EXPECT_EQ(size, 16u);
  // Exactly the 16 bytes that size still holds from the first call. The x filling shows up if the
  // NUL is not written.
  std::u16string text(8, u'x');
  EXPECT_EQ(RegQueryValueExW(vesk, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(text, std::u16string(u"Sorvant\0", 8));
}

TEST_F(RegistryApiTest, AnsiStringsKeepTheirNulsAndLengthThroughUtf16) {
  // A multi-string with an empty number ("123", NUL, NUL), written without
  // anything added, and a REG_SZ without its NUL.
  const BYTE dn[] = {'1', '2', '3', 0, 0};
  ASSERT_EQ(RegSetValueExA(vesk, "DN1", 0, REG_MULTI_SZ, dn, sizeof dn), ERROR_SUCCESS);
  const BYTE user[] = {'e', 'u', 0xE9, 0x80};  // e u é €
  ASSERT_EQ(RegSetValueExA(vesk, "UserInit", 0, REG_SZ, user, sizeof user), ERROR_SUCCESS);

  std::u16string wide(8, u'x');
  DWORD size = 16;
  ASSERT_EQ(RegQueryValueExW(vesk, u"DN1", nullptr, nullptr, reinterpret_cast<BYTE*>(wide.data()), &size),
            ERROR_SUCCESS);
  // Five characters went in and five code units are stored; a terminator added on the way would
  // make it 12.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(wide.substr(0, 5), std::u16string(u"123\0\0", 5));
  size = 16;
  ASSERT_EQ(RegQueryValueExW(vesk, u"UserInit", nullptr, nullptr, reinterpret_cast<BYTE*>(wide.data()), &size),
            ERROR_SUCCESS);
  // Four units and no NUL, although the type is REG_SZ.
  EXPECT_EQ(size, 8u);
  // 0xE9 keeps its number but 0x80 becomes 0x20AC, so widening the bytes by a plain cast would
  // fail here. Only four units are compared, since the fifth is left from the DN1 read.
  EXPECT_EQ(wide.substr(0, 4), (std::u16string{u'e', u'u', 0x00E9, 0x20AC}));

  BYTE back[8] = {};
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(vesk, "UserInit", nullptr, nullptr, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(back, back + size), std::vector<BYTE>(user, user + sizeof user));
}

TEST_F(RegistryApiTest, SubkeysEnumerateByNameAndValuesByCreation) {
  HKEY created = nullptr;
  DWORD disposition = 0;
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    ASSERT_EQ(RegCreateKeyExA(vesk, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY)) << name;
    RegCloseKey(created);
  }
  std::vector<std::string> keys;
  char name[32];
  DWORD length = sizeof name;
  for (DWORD i = 0; RegEnumKeyExA(vesk, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    keys.push_back(std::string(name, length));
    // A successful call has cut length to the name's length. Without this, "beta" would leave 4,
    // "gamma" would not fit and the loop would end after two keys.
    length = sizeof name;
  }
  // Sorted without case, with the fixture's "Temp" last; by code unit it would come before "beta".
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma", "Temp"}));
  length = 2;
  // "Alpha" needs six characters with its NUL.
  EXPECT_EQ(RegEnumKeyExA(vesk, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  std::vector<std::string> values;
  length = sizeof name;
  for (DWORD i = 0; RegEnumValueA(vesk, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    values.push_back(std::string(name, length));
    length = sizeof name;
  }
  // The order of the lines in the fixture text; sorted by name, "Blob" would be first.
  EXPECT_EQ(values, (std::vector<std::string>{"Count", "Name", "Blob"}));
  EXPECT_EQ(RegEnumValueA(vesk, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryApiTest, KeyWithSubkeysCannotBeDeletedAndDeletedKeyIsGoneForItsHandles) {
  HKEY temp = nullptr;
  // Opened before the deletion, so that a handle to the deleted key is left for the
  // ERROR_KEY_DELETED check.
  ASSERT_EQ(RegOpenKeyExA(vesk, "TEMP", 0, KEY_ALL_ACCESS, &temp), ERROR_SUCCESS);
  // Refused because Temp still lies below Vesk.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Vesk"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(vesk, "Temp"), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(temp, "Anything", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  // By path the key can no longer be found, which is a different error from the one its old handle
  // gives.
  EXPECT_EQ(RegDeleteKeyA(vesk, "Temp"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(vesk, "Blob"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(vesk, "Blob"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(temp);
}

TEST_F(RegistryApiTest, QueryInfoKeyCountsAndKeepsTheClass) {
  HKEY created = nullptr;
  char className[] = "Ovkcsnlpmb";
  ASSERT_EQ(RegCreateKeyExA(vesk, "Line1", 0, className, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
            ERROR_SUCCESS);
  char readClass[32];
  DWORD classLength = sizeof readClass;
  // Started at 99 so that a count of 0 is known to have been written.
  DWORD subkeys = 99;
  DWORD values = 99;
  DWORD maxValueLength = 0;
  ASSERT_EQ(RegQueryInfoKeyA(created, readClass, &classLength, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             &maxValueLength, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(readClass, classLength), "Ovkcsnlpmb");
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);
  // Without a class buffer the call skips the class and gives the numbers alone.
  ASSERT_EQ(RegQueryInfoKeyA(vesk, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             &maxValueLength, nullptr, nullptr),
            ERROR_SUCCESS);
  // Temp from the fixture and Line1 from above.
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(maxValueLength, 16u) << "the longest data, \"Sorvant\" in UTF-16 with its NUL";
  RegCloseKey(created);
}

TEST_F(RegistryApiTest, CurrentUserIsTheMachinesOneUser) {
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vesk\\D-Channel Monitor\\Settings", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &created, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(created);
  HKEY seen = nullptr;
  // Opened by its other path, so the test fails if HKEY_CURRENT_USER has a tree apart from
  // .DEFAULT.
  EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, ".DEFAULT\\Software\\Vesk\\D-Channel Monitor\\Settings", 0, KEY_READ, &seen),
            ERROR_SUCCESS);
  RegCloseKey(seen);
}

}  // namespace
