/*
 * Pins down what Store promises to callers: name lookup, enumeration order, exact value data, the
 * fate of handles after a delete, fixed roots, path limits, root mapping and all-or-nothing
 * batches. Each test builds its own store, so none depends on another's keys. Keys are reached by
 * absolute path or relative to a handle, and outcomes come back as a Result while data goes to
 * output arguments. The small helpers create a key or gather a whole enumeration into a vector, so
 * that a test can compare full lists at once.
 */
#include "registry/store.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "test_support.h"
#include "testsupport/hex.h"

namespace registry {
namespace {

using testing::Narrow;

constexpr char16_t kServices[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services";

// Uses EXPECT because the ASSERT macros return without a value and so do not fit a function that
// returns a handle. After a failure the test goes on with whatever the handle then holds.
KeyHandle MustCreate(Store& store, std::u16string_view path) {
  KeyHandle key;
  EXPECT_EQ(store.CreateKey(path, key), Result::Ok) << Narrow(path);
  return key;
}

// Walks the indexes from 0 until a call gives anything but Ok. An error such as KeyDeleted
// therefore looks like a short or empty list, so callers pass a live key.
std::vector<std::u16string> SubkeyNames(const Store& store, const KeyHandle& key) {
  std::vector<std::u16string> names;
  std::u16string name;
  for (std::size_t i = 0; store.EnumerateKey(key, i, name) == Result::Ok; ++i) names.push_back(name);
  return names;
}

std::vector<std::u16string> ValueNames(const Store& store, const KeyHandle& key) {
  std::vector<std::u16string> names;
  Value value;
  for (std::size_t i = 0; store.EnumerateValue(key, i, value) == Result::Ok; ++i) names.push_back(value.name);
  return names;
}

TEST(RegistryStore, FindsKeysAndValuesWithoutRegardToCaseAndKeepsTheirCase) {
  Store store;
  KeyHandle created = MustCreate(store, std::u16string(kServices) + u"\\Sorvant\\Parameters");
  const Bytes one = DwordData(1);
  ASSERT_EQ(store.SetValue(created, u"PCCARDAttributeMemoryAddress", TypeDword, one), Result::Ok);

  KeyHandle opened;
  ASSERT_EQ(
      store.OpenKey(u"\\REGISTRY\\MACHINE\\SYSTEM\\currentcontrolset\\SERVICES\\sorvant\\parameters", opened),
      Result::Ok);
  EXPECT_TRUE(opened.SameKey(created));
  std::u16string path;
  ASSERT_EQ(store.QueryKeyPath(opened, path), Result::Ok);
  // The two root names come back in the store's own capitals, although the key was created through
  // "\Registry\Machine". The names below them keep the spelling of their creation, not that of the
  // open.
  EXPECT_EQ(path, u"\\REGISTRY\\MACHINE\\System\\CurrentControlSet\\Services\\Sorvant\\Parameters");

  Value value;
  ASSERT_EQ(store.QueryValue(opened, u"PCCardAttributeMemoryAddress", value), Result::Ok);
  EXPECT_EQ(value.name, u"PCCARDAttributeMemoryAddress");
  EXPECT_EQ(value.data, one);
}

TEST(RegistryStore, FoldsLatin1LettersButNotOtherCharacters) {
  Store store;
  // U+00C4 and U+00E4 lie 0x20 apart, like ASCII letters. U+00FF does not fit that rule: 0x20 less
  // is U+00DF, another letter, while its capital is U+0178, outside Latin-1.
  KeyHandle key = MustCreate(store, u"\\Registry\\Machine\\\u00c4pfel\u00ff");
  KeyHandle opened;
  EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\\u00e4PFEL\u0178", opened), Result::Ok);
  // The division and multiplication signs are not letters.
  MustCreate(store, u"\\Registry\\Machine\\a\u00f7");
  // U+00F7 and U+00D7 are also 0x20 apart, so folding the whole range by subtraction would wrongly
  // find the key.
  EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\A\u00d7", opened), Result::NotFound);
}

TEST(RegistryStore, CreateKeyTellsNewFromExistingAndKeepsTheFirstClass) {
  Store store;
  KeyHandle key;
  Disposition disposition{};
  ASSERT_EQ(
      store.CreateKey(u"\\Registry\\Machine\\Software\\Sorvant\\Modem", key, &disposition, u"Ovkcsnlpmb"),
      Result::Ok);
  EXPECT_EQ(disposition, Disposition::CreatedNew);
  // The class passed for a key that exists is ignored, and the call still succeeds; the
  // disposition is how a caller can tell.
  ASSERT_EQ(store.CreateKey(u"\\REGISTRY\\MACHINE\\software\\SORVANT\\modem", key, &disposition, u"Other"),
            Result::Ok);
  EXPECT_EQ(disposition, Disposition::OpenedExisting);
  KeyInfo info;
  ASSERT_EQ(store.QueryKeyInfo(key, info), Result::Ok);
  EXPECT_EQ(info.className, u"Ovkcsnlpmb");
  EXPECT_EQ(info.name, u"Modem");

  // Relative to a key, and the empty path is the key itself.
  KeyHandle base = MustCreate(store, u"\\Registry\\Machine\\Software\\Sorvant");
  KeyHandle same;
  ASSERT_EQ(store.CreateKey(base, u"", same, &disposition), Result::Ok);
  EXPECT_EQ(disposition, Disposition::OpenedExisting);
  EXPECT_TRUE(same.SameKey(base));
  KeyHandle line;
  // Neither Parameters nor Line1 exists yet: one call makes the missing parent as well.
  ASSERT_EQ(store.CreateKey(base, u"Parameters\\Line1", line, &disposition), Result::Ok);
  EXPECT_EQ(disposition, Disposition::CreatedNew);
  KeyHandle reopened;
  ASSERT_EQ(store.OpenKey(base, u"parameters\\LINE1", reopened), Result::Ok);
  EXPECT_TRUE(reopened.SameKey(line));
}

TEST(RegistryStore, EnumeratesSubkeysInCaseInsensitiveOrderAndValuesInCreationOrder) {
  Store store;
  KeyHandle key = MustCreate(store, u"\\Registry\\Machine\\Order");
  for (const char16_t* name : {u"beta", u"_under", u"Alpha", u"gamma", u"ALPHA2", u"Zeta", u"1st"}) {
    KeyHandle sub;
    ASSERT_EQ(store.CreateKey(key, name, sub), Result::Ok);
  }
  // Upcased, '_' sorts after the letters.
  EXPECT_EQ(SubkeyNames(store, key), (std::vector<std::u16string>{u"1st", u"Alpha", u"ALPHA2", u"beta",
                                                                  u"gamma", u"Zeta", u"_under"}));
  std::u16string name;
  // Seven subkeys take indexes 0 to 6, so 7 is the first one past the end.
  EXPECT_EQ(store.EnumerateKey(key, 7, name), Result::NoMoreEntries);

  // The empty string is a valid value name and takes its place in the order like the others.
  for (const char16_t* value : {u"Zulu", u"alpha", u"", u"Mike"}) {
    ASSERT_EQ(store.SetValue(key, value, TypeDword, DwordData(0)), Result::Ok);
  }
  // Replacing keeps the place and the first spelling.
  ASSERT_EQ(store.SetValue(key, u"ALPHA", TypeSz, StringData(u"x")), Result::Ok);
  EXPECT_EQ(ValueNames(store, key), (std::vector<std::u16string>{u"Zulu", u"alpha", u"", u"Mike"}));
  Value value;
  ASSERT_EQ(store.EnumerateValue(key, 1, value), Result::Ok);
  EXPECT_EQ(value.type, TypeSz);
  EXPECT_EQ(value.data, StringData(u"x"));
  // Still four values, at indexes 0 to 3: setting ALPHA replaced alpha and added nothing.
  EXPECT_EQ(store.EnumerateValue(key, 4, value), Result::NoMoreEntries);

  ASSERT_EQ(store.DeleteValue(key, u"zulu"), Result::Ok);
  // Later values move down by one after a delete, alpha from index 1 to 0. A loop that deletes
  // while it enumerates must not advance its index after a delete.
  EXPECT_EQ(ValueNames(store, key), (std::vector<std::u16string>{u"alpha", u"", u"Mike"}));
  EXPECT_EQ(store.DeleteValue(key, u"zulu"), Result::NotFound);
}

TEST(RegistryStore, KeepsValueDataExactlyAsSet) {
  Store store;
  KeyHandle key = MustCreate(store, u"\\Registry\\Machine\\Data");
  // A string written without its NUL, an odd length, an unknown type.
  const std::vector<Value> values = {
      {u"UserInit", TypeSz, Utf16Bytes(u"abc")},
      {u"Odd", TypeMultiSz, {0x41, 0x00, 0x00}},
      {u"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"Empty", TypeBinary, {}},
  };
  for (const Value& v : values) ASSERT_EQ(store.SetValue(key, v.name, v.type, v.data), Result::Ok);
  for (const Value& v : values) {
    // Declared inside the loop so that data left from the value before cannot satisfy the checks.
    Value read;
    ASSERT_EQ(store.QueryValue(key, v.name, read), Result::Ok);
    EXPECT_EQ(read.type, v.type) << Narrow(v.name);
    EXPECT_EQ(read.data, v.data) << Narrow(v.name) << ": " << testsupport::Hex(read.data);
  }
  Value missing;
  EXPECT_EQ(store.QueryValue(key, u"Nope", missing), Result::NotFound);
}

TEST(RegistryStore, QueryKeyInfoGivesCountsAndLongestNamesAndData) {
  Store store;
  KeyHandle key = MustCreate(store, u"\\Registry\\Machine\\Info");
  KeyHandle sub;
  ASSERT_EQ(store.CreateKey(key, u"Short", sub, nullptr, u"Cls"), Result::Ok);
  ASSERT_EQ(store.CreateKey(key, u"LongerName", sub), Result::Ok);
  ASSERT_EQ(store.SetValue(key, u"", TypeBinary, Bytes(300)), Result::Ok);
  ASSERT_EQ(store.SetValue(key, u"SignalDN2AsPrimaryDN1", TypeDword, DwordData(1)), Result::Ok);
  KeyInfo info;
  ASSERT_EQ(store.QueryKeyInfo(key, info), Result::Ok);
  // Each maximum is taken on its own: the longest subkey name (LongerName, 10) and the longest
  // class (Cls, 3) belong to different subkeys, and the 21 characters and 300 bytes to different
  // values. Name lengths count UTF-16 units with no terminator; data length counts bytes.
  EXPECT_EQ(info.subkeys, 2u);
  EXPECT_EQ(info.maxSubkeyNameLength, 10u);
  EXPECT_EQ(info.maxSubkeyClassLength, 3u);
  EXPECT_EQ(info.values, 2u);
  EXPECT_EQ(info.maxValueNameLength, 21u);
  EXPECT_EQ(info.maxValueDataLength, 300u);
}

TEST(RegistryStore, RefusesToDeleteAKeyWithSubkeys) {
  Store store;
  KeyHandle parent = MustCreate(store, u"\\Registry\\Machine\\Software\\Parent");
  KeyHandle child = MustCreate(store, u"\\Registry\\Machine\\Software\\Parent\\Child");
  // DeleteKey does not recurse, so a caller has to remove children first.
  EXPECT_EQ(store.DeleteKey(parent), Result::HasSubkeys);
  ASSERT_EQ(store.DeleteKey(child), Result::Ok);
  ASSERT_EQ(store.DeleteKey(parent), Result::Ok);
  KeyHandle gone;
  EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\Software\\Parent", gone), Result::NotFound);
}

TEST(RegistryStore, HandleToADeletedKeyFailsEveryOperationWithKeyDeleted) {
  Store store;
  KeyHandle key = MustCreate(store, u"\\Registry\\Machine\\Doomed");
  ASSERT_EQ(store.SetValue(key, u"v", TypeDword, DwordData(7)), Result::Ok);
  KeyHandle other;
  // A second handle to the same key, opened before the delete, shows that deletion reaches handles
  // other than the one it was asked through.
  ASSERT_EQ(store.OpenKey(u"\\Registry\\Machine\\DOOMED", other), Result::Ok);
  ASSERT_EQ(store.DeleteKey(key), Result::Ok);
  // A new key of the same name is another key.
  KeyHandle reborn = MustCreate(store, u"\\Registry\\Machine\\Doomed");
  EXPECT_FALSE(reborn.SameKey(other));

  struct Case {
    const char* operation;
    std::function<Result()> run;
  };
  Value value;
  KeyInfo info;
  KeyCopy copy;
  KeyHandle out;
  std::u16string text;
  const Bytes data = DwordData(1);
  // The lambdas capture by reference and run in the loop below, after the delete, sharing the
  // output variables above.
  const std::vector<Case> cases = {
      {"OpenKey", [&] { return store.OpenKey(other, u"", out); }},
      {"CreateKey", [&] { return store.CreateKey(other, u"Sub", out); }},
      {"DeleteKey", [&] { return store.DeleteKey(other); }},
      {"QueryValue", [&] { return store.QueryValue(other, u"v", value); }},
      {"SetValue", [&] { return store.SetValue(other, u"v", TypeDword, data); }},
      {"DeleteValue", [&] { return store.DeleteValue(other, u"v"); }},
      {"EnumerateKey", [&] { return store.EnumerateKey(other, 0, text); }},
      {"EnumerateValue", [&] { return store.EnumerateValue(other, 0, value); }},
      {"QueryKeyInfo", [&] { return store.QueryKeyInfo(other, info); }},
      {"QueryKeyPath", [&] { return store.QueryKeyPath(other, text); }},
      {"CopyTree", [&] { return store.CopyTree(other, copy); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), Result::KeyDeleted) << c.operation;
  }
  Value fresh;
  // The new key starts without the old one's value, and the SetValue through the dead handle did
  // not land in it.
  EXPECT_EQ(store.QueryValue(reborn, u"v", fresh), Result::NotFound);
  // A handle that never referred to a key is told apart from one whose key is gone.
  EXPECT_EQ(store.QueryValue(KeyHandle(), u"v", fresh), Result::InvalidHandle);
}

TEST(RegistryStore, HandleMayOutliveTheStore) {
  KeyHandle key;
  {
    Store store;
    key = MustCreate(store, u"\\Registry\\Machine\\Left");
  }
  // The store is destroyed at the end of the inner block, before the handle. IsValid still answers
  // true, so it says nothing about whether the store lives.
  EXPECT_TRUE(key.IsValid());
}

TEST(RegistryStore, KeepsTheFixedRootsInPlace) {
  Store store;
  KeyHandle key;
  for (const char16_t* path : {u"\\Registry", u"\\Registry\\Machine", u"\\Registry\\User"}) {
    ASSERT_EQ(store.OpenKey(path, key), Result::Ok) << Narrow(path);
    // \Registry has subkeys, yet the answer is AccessDenied and not HasSubkeys: being a fixed root
    // decides first.
    EXPECT_EQ(store.DeleteKey(key), Result::AccessDenied) << Narrow(path);
  }
  // New keys may go below MACHINE or USER, but not beside them.
  EXPECT_EQ(store.CreateKey(u"\\Registry\\Software", key), Result::AccessDenied);
  ASSERT_EQ(store.OpenKey(u"\\Registry", key), Result::Ok);
  EXPECT_EQ(SubkeyNames(store, key), (std::vector<std::u16string>{u"MACHINE", u"USER"}));
  EXPECT_EQ(store.SetValue(key, u"x", TypeDword, DwordData(0)), Result::AccessDenied);
}

TEST(RegistryStore, RefusesBadPaths) {
  Store store;
  KeyHandle base = MustCreate(store, u"\\Registry\\Machine\\Base");
  const std::u16string tooLong(kMaxKeyNameLength + 1, u'k');
  std::u16string tooDeep;
  // Builds one name more than the limit: a limit of 3 would give d\d\d\d, four names. The last
  // name is added without a separator, since a trailing backslash would be refused for its own
  // reason.
  for (int i = 0; i < kMaxKeyDepth; ++i) tooDeep += u"d\\";
  tooDeep += u"d";
  struct Case {
    const char* what;
    bool relative;
    std::u16string path;
    Result expected;
  };
  // A malformed path gives InvalidName, while \Device\X is well formed and merely leads nowhere,
  // hence NotFound. The relative flag picks the overload that starts from base.
  const std::vector<Case> cases = {
      {"empty absolute path", false, u"", Result::InvalidName},
      {"lone separator", false, u"\\", Result::InvalidName},
      {"no leading backslash", false, u"Registry\\Machine\\X", Result::InvalidName},
      {"empty name", false, u"\\Registry\\Machine\\\\X", Result::InvalidName},
      {"trailing backslash", false, u"\\Registry\\Machine\\X\\", Result::InvalidName},
      {"outside \\Registry", false, u"\\Device\\X", Result::NotFound},
      {"relative with leading backslash", true, u"\\X", Result::InvalidName},
      {"name too long", true, tooLong, Result::InvalidName},
      {"too deep", true, tooDeep, Result::InvalidName},
  };
  for (const Case& c : cases) {
    KeyHandle key;
    const Result result = c.relative ? store.CreateKey(base, c.path, key) : store.CreateKey(c.path, key);
    EXPECT_EQ(result, c.expected) << c.what << ": got " << ResultName(result);
  }
  // A refused path must leave nothing behind: the deep one has many valid names before the limit,
  // and not even its first "d" may exist.
  EXPECT_EQ(SubkeyNames(store, base), std::vector<std::u16string>{});
  EXPECT_EQ(store.SetValue(base, std::u16string(kMaxValueNameLength + 1, u'v'), TypeNone, {}),
            Result::InvalidName);
}

TEST(RegistryStore, MapsTheFileRootsToKernelPaths) {
  Store store(StoreSettings{u"S-1-5-21-1"});
  // Roots match without regard to case, and the rest of the path keeps its spelling. The mapping
  // does not need the key to exist: System\X is never created here. The current user's root goes
  // to the name given in the settings.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"HKEY_LOCAL_MACHINE", u"\\REGISTRY\\MACHINE"},
      {u"hkey_local_machine\\System\\X", u"\\REGISTRY\\MACHINE\\System\\X"},
      {u"HKEY_USERS\\.DEFAULT", u"\\REGISTRY\\USER\\.DEFAULT"},
      {u"HKEY_CURRENT_USER\\Software", u"\\REGISTRY\\USER\\S-1-5-21-1\\Software"},
      {u"HKEY_CLASSES_ROOT\\.reg", u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes\\.reg"},
  };
  for (const auto& [file, kernel] : cases) {
    EXPECT_EQ(store.KernelPath(file), kernel) << Narrow(file);
  }
  EXPECT_EQ(store.KernelPath(u"HKEY_DYN_DATA\\X"), std::nullopt);
  // A root has to end at a backslash or at the end of the text; starting with a known root is not
  // enough.
  EXPECT_EQ(store.KernelPath(u"HKEY_LOCAL_MACHINEX"), std::nullopt);
  // The current user's key is there from the start.
  KeyHandle user;
  EXPECT_EQ(store.OpenKey(u"\\Registry\\User\\S-1-5-21-1", user), Result::Ok);
}

// A constructor has no Result to return, so a bad name ends the process. EXPECT_DEATH runs the
// statement in a child process and matches the text against its error output. A separator and an
// empty string both fail as a single key name.
TEST(RegistryStoreDeathTest, StopsOnACurrentUserThatIsNoKeyName) {
  EXPECT_DEATH(Store(StoreSettings{u"a\\b"}), "current user's name is not a key name");
  EXPECT_DEATH(Store(StoreSettings{u""}), "current user's name is not a key name");
}

TEST(RegistryStore, AppliesABatchWholeOrNotAtAll) {
  Store store;
  KeyHandle keep = MustCreate(store, u"\\Registry\\Machine\\Keep");
  std::vector<Change> changes = {
      {Change::Kind::SetValue, u"\\Registry\\Machine\\New", {u"v", TypeDword, DwordData(1)}},
      {Change::Kind::DeleteTree, u"\\Registry\\Machine\\Keep", {}},
      {Change::Kind::DeleteTree, u"\\Registry\\Machine", {}},
  };
  // Starts at a number that is no index into the batch, so the 2 below must have been written by
  // the call.
  std::size_t failedAt = 99;
  EXPECT_EQ(store.ApplyChanges(changes, &failedAt), Result::AccessDenied);
  EXPECT_EQ(failedAt, 2u);
  KeyHandle key;
  EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\New", key), Result::NotFound);
  // An empty relative path probes whether the handle's key is alive. Deleting Keep and making it
  // again during an undo would not pass, because the old handle would then give KeyDeleted.
  EXPECT_EQ(store.OpenKey(keep, u"", key), Result::Ok);

  // Without the refused change the same two go through, so the first attempt failed on the third
  // alone. SetValue in a batch also creates its key, as New did not exist before.
  changes.pop_back();
  ASSERT_EQ(store.ApplyChanges(changes), Result::Ok);
  EXPECT_EQ(store.OpenKey(keep, u"", key), Result::KeyDeleted);
  ASSERT_EQ(store.OpenKey(u"\\Registry\\Machine\\New", key), Result::Ok);
  Value value;
  EXPECT_EQ(store.QueryValue(key, u"V", value), Result::Ok);
}

}  // namespace
}  // namespace registry
