/*
 * Tests the life of registry keys and values through the kernel calls: opening, creating,
 * deleting, setting and closing. Most tests load the same small service tree, act through handles,
 * and then look past the calls into the machine registry, either by resolving a handle to its key
 * or by asking whether a path exists. That second look separates what a call reports from what it
 * did. Several tests depend on the order of steps, such as deleting a key before closing its
 * handle. The last test needs no tree, as it expects the call to stop the process.
 */
#include <gtest/gtest.h>

#include "nt/irql.h"
#include "nt/zwapi.h"
#include "registry_test_fixture.h"

namespace {

using regtest::Counted;
using regtest::KeyExists;
using regtest::MachineRegistryTest;
using regtest::Narrow;

// The shape of the tree carries the tests: Parameters has a subkey and so cannot be deleted, Line1
// has none and can be. Line2, Line3 and Security are absent, so that opening them fails or
// creating them is new.
constexpr char kKeyFixture[] = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Sorvant]
"Start"=dword:00000001

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Sorvant\Parameters]
"PCCARDAttributeMemoryAddress"=dword:000d0000

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Sorvant\Parameters\Line1]
)";

constexpr char16_t kSorvant[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Sorvant";

// With a null root the path must be absolute; otherwise it is taken from the root key and has no
// leading backslash. The attributes only point to the name, so both stay local until the call
// returns.
NTSTATUS OpenRelative(HANDLE root, std::u16string_view path, HANDLE* handle) {
  UNICODE_STRING name = Counted(path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, root, nullptr);
  return ZwOpenKey(handle, KEY_READ, &attributes);
}

// An empty class name is passed on as a null pointer, which means no class is given, rather than
// as a string of length zero.
NTSTATUS Create(HANDLE root, std::u16string_view path, HANDLE* handle, ULONG* disposition,
                std::u16string_view className = {}) {
  UNICODE_STRING name = Counted(path);
  UNICODE_STRING keyClass = Counted(className);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, root, nullptr);
  return ZwCreateKey(handle, KEY_ALL_ACCESS, &attributes, 0, className.empty() ? nullptr : &keyClass,
                     REG_OPTION_NON_VOLATILE, disposition);
}

class ZwKeyTest : public MachineRegistryTest {
 protected:
  void SetUp() override {
    MachineRegistryTest::SetUp();
    Load(kKeyFixture);
  }
};

TEST_F(ZwKeyTest, OpensKeysWithoutRegardToCaseAbsoluteOrBelowARootKey) {
  HANDLE service = Open(u"\\REGISTRY\\machine\\SYSTEM\\currentcontrolset\\services\\SORVANT");
  ASSERT_NE(service, nullptr);
  HANDLE line = nullptr;
  // Two levels are crossed in a single relative open, again in different case from the fixture.
  ASSERT_EQ(OpenRelative(service, u"parameters\\LINE1", &line), STATUS_SUCCESS);

  registry::KeyHandle key;
  // Handles to one key differ from open to open, so the test resolves the handle and compares keys
  // with SameKey instead.
  ASSERT_EQ(CmpKeyFromHandle(line, key), STATUS_SUCCESS);
  registry::KeyHandle expected;
  ASSERT_EQ(ntctl::MachineRegistry().OpenKey(std::u16string(kSorvant) + u"\\Parameters\\Line1", expected),
            registry::Result::Ok);
  EXPECT_TRUE(key.SameKey(expected)) << "the handle refers to another key";
  EXPECT_EQ(ZwClose(line), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(service), STATUS_SUCCESS);
}

TEST_F(ZwKeyTest, OpeningAMissingKeyGivesNameNotFound) {
  struct Case {
    const char16_t* path;
  };
  // Three ways to miss: the last name is absent, a name in the middle is absent, and the path lies
  // outside the registry altogether.
  const Case cases[] = {
      {u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Sorvant\\Parameters\\Line2"},
      {u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Missing\\Parameters"},
      {u"\\Device\\Ondrick"},
  };
  for (const Case& c : cases) {
    // Starts as a made-up non-null value, so the check below proves that the failed open cleared
    // it.
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    EXPECT_EQ(OpenRelative(nullptr, c.path, &handle), STATUS_OBJECT_NAME_NOT_FOUND) << Narrow(c.path);
    EXPECT_EQ(handle, nullptr) << Narrow(c.path);
  }
}

TEST_F(ZwKeyTest, OpeningBelowAHandleThatIsNoKeyFails) {
  // A type unrelated to registry keys, giving a handle that is valid but refers to the wrong kind
  // of object.
  OBJECT_TYPE otherType{"Other", nullptr, nullptr, 0};
  PVOID object = nullptr;
  ASSERT_EQ(ObCreateObject(&otherType, 8, &object), STATUS_SUCCESS);
  HANDLE other = nullptr;
  ASSERT_EQ(ObInsertObject(object, KernelMode, &other), STATUS_SUCCESS);
  HANDLE handle = nullptr;
  EXPECT_EQ(OpenRelative(other, u"Parameters", &handle), STATUS_OBJECT_TYPE_MISMATCH);
  EXPECT_EQ(ZwClose(other), STATUS_SUCCESS);
  // The same handle value after closing: the status changes from a wrong type to no handle at all.
  EXPECT_EQ(OpenRelative(other, u"Parameters", &handle), STATUS_INVALID_HANDLE);
}

TEST_F(ZwKeyTest, CreateKeyTellsNewFromExistingAndKeepsTheClassOfANewKey) {
  HANDLE handle = nullptr;
  ULONG disposition = 0;
  const std::u16string path = std::u16string(kSorvant) + u"\\Parameters\\Line2";
  ASSERT_EQ(Create(nullptr, path, &handle, &disposition, u"Ovkcsnlpmb"), STATUS_SUCCESS);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));
  registry::KeyHandle key;
  ASSERT_EQ(CmpKeyFromHandle(handle, key), STATUS_SUCCESS);
  registry::KeyInfo info;
  // The class is read from the registry itself, since the create call does not report it back.
  ASSERT_EQ(ntctl::MachineRegistry().QueryKeyInfo(key, info), registry::Result::Ok);
  EXPECT_EQ(Narrow(info.className), "Ovkcsnlpmb");
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);

  // The same path without a class: the key exists now, so only the disposition differs.
  ASSERT_EQ(Create(nullptr, path, &handle, &disposition), STATUS_SUCCESS);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

TEST_F(ZwKeyTest, CreateKeyBelowARootKeyCreatesTheLastNameOnly) {
  HANDLE service = Open(kSorvant);
  HANDLE handle = nullptr;
  ULONG disposition = 0;
  // Parameters is already there, so Line3 is the only name to make.
  ASSERT_EQ(Create(service, u"Parameters\\Line3", &handle, &disposition), STATUS_SUCCESS);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  EXPECT_TRUE(KeyExists(std::u16string(kSorvant) + u"\\Parameters\\Line3"));

  // Security does not exist, so Keys has no parent to go under. The relative and the absolute form
  // must fail alike.
  EXPECT_EQ(Create(service, u"Security\\Keys", &handle, &disposition), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(Create(nullptr, std::u16string(kSorvant) + u"\\Security\\Keys", &handle, &disposition),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_FALSE(KeyExists(std::u16string(kSorvant) + u"\\Security")) << "a missing parent was created";
  EXPECT_EQ(ZwClose(service), STATUS_SUCCESS);
}

TEST_F(ZwKeyTest, DeleteKeyRefusesAKeyWithSubkeys) {
  HANDLE parameters = Open(std::u16string(kSorvant) + u"\\Parameters");
  // Line1 lies below Parameters, so the deletion is refused and the key must still be found
  // afterwards.
  EXPECT_EQ(ZwDeleteKey(parameters), STATUS_CANNOT_DELETE);
  EXPECT_TRUE(KeyExists(std::u16string(kSorvant) + u"\\Parameters"));
  EXPECT_EQ(ZwClose(parameters), STATUS_SUCCESS);
}

TEST_F(ZwKeyTest, ADeletedKeysHandleGivesKeyDeletedUntilClosed) {
  HANDLE line = Open(std::u16string(kSorvant) + u"\\Parameters\\Line1");
  ASSERT_EQ(ZwDeleteKey(line), STATUS_SUCCESS);
  // The name is gone at once, although the handle is still open.
  EXPECT_FALSE(KeyExists(std::u16string(kSorvant) + u"\\Parameters\\Line1"));

  // A key of the same name created again is another key.
  HANDLE again = nullptr;
  ULONG disposition = 0;
  ASSERT_EQ(Create(nullptr, std::u16string(kSorvant) + u"\\Parameters\\Line1", &again, &disposition),
            STATUS_SUCCESS);
  // Created new, not opened: the deleted key no longer occupies its name even while a handle to it
  // remains.
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));

  UNICODE_STRING name = Counted(u"LineAccess");
  ULONG one = 1;
  ULONG length = 0;
  UCHAR buffer[64];
  HANDLE sub = nullptr;
  // From here on the old handle is tried with setting, querying, enumerating, creating below and
  // deleting. The path exists again, so success in one of them would mean that the handle had
  // slipped over to the new key.
  EXPECT_EQ(ZwSetValueKey(line, &name, 0, REG_DWORD, &one, sizeof one), STATUS_KEY_DELETED);
  EXPECT_EQ(ZwQueryValueKey(line, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length),
            STATUS_KEY_DELETED);
  EXPECT_EQ(ZwEnumerateKey(line, 0, KeyBasicInformation, buffer, sizeof buffer, &length), STATUS_KEY_DELETED);
  EXPECT_EQ(ZwEnumerateValueKey(line, 0, KeyValueFullInformation, buffer, sizeof buffer, &length),
            STATUS_KEY_DELETED);
  EXPECT_EQ(Create(line, u"Sub", &sub, &disposition), STATUS_KEY_DELETED);
  EXPECT_EQ(ZwDeleteKey(line), STATUS_KEY_DELETED);
  // Closing is the one operation that still succeeds on the deleted key's handle.
  EXPECT_EQ(ZwClose(line), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(again), STATUS_SUCCESS);
}

TEST_F(ZwKeyTest, TheFixedRootsCannotBeDeleted) {
  HANDLE machine = Open(u"\\Registry\\Machine");
  EXPECT_EQ(ZwDeleteKey(machine), STATUS_ACCESS_DENIED);
  EXPECT_EQ(ZwClose(machine), STATUS_SUCCESS);
}

TEST_F(ZwKeyTest, SetValueKeepsTheBytesAsGivenAndDeleteValueRemovesThem) {
  HANDLE parameters = Open(std::u16string(kSorvant) + u"\\Parameters");
  // A string written without its NUL stays without it.
  const char16_t autoSpid[] = u"123";
  UNICODE_STRING name = Counted(u"AutoSPID");
  // The size of 6 covers three 2-byte characters and leaves out the array's NUL. The cast is there
  // because the call takes a pointer to non-const data.
  ASSERT_EQ(ZwSetValueKey(parameters, &name, 0, REG_SZ, const_cast<char16_t*>(autoSpid), 6), STATUS_SUCCESS);

  registry::KeyHandle key;
  ASSERT_EQ(CmpKeyFromHandle(parameters, key), STATUS_SUCCESS);
  registry::Value value;
  ASSERT_EQ(ntctl::MachineRegistry().QueryValue(key, u"autospid", value), registry::Result::Ok);
  EXPECT_EQ(value.type, static_cast<std::uint32_t>(REG_SZ));
  // Each character appears low byte first, and no zero pair follows the last one.
  EXPECT_EQ(value.data, (registry::Bytes{'1', 0, '2', 0, '3', 0}));

  EXPECT_EQ(ZwDeleteValueKey(parameters, &name), STATUS_SUCCESS);
  EXPECT_EQ(ntctl::MachineRegistry().QueryValue(key, u"AutoSPID", value), registry::Result::NotFound);
  // The second deletion finds nothing, which shows that the first one really removed the value.
  EXPECT_EQ(ZwDeleteValueKey(parameters, &name), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(ZwClose(parameters), STATUS_SUCCESS);
}

TEST_F(ZwKeyTest, EveryKeyHandleClosedGivesThePoolBack) {
  // Taken before the opens and compared at the end, so the test does not depend on the fixture
  // itself holding no such memory.
  const std::size_t before = ntctl::PoolBytesOutstanding(kCmKeyTag);
  HANDLE first = Open(kSorvant);
  HANDLE second = Open(kSorvant);
  HANDLE line = nullptr;
  ASSERT_EQ(OpenRelative(first, u"Parameters\\Line1", &line), STATUS_SUCCESS);
  EXPECT_NE(first, second) << "each open is a handle of its own";
  EXPECT_GT(ntctl::PoolBytesOutstanding(kCmKeyTag), before);
  // The key outlives neither its handles nor its deletion.
  ASSERT_EQ(ZwDeleteKey(line), STATUS_SUCCESS);
  // The handle to the deleted key is closed with the others; its memory has to come back as well.
  for (HANDLE handle : {first, second, line}) EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(kCmKeyTag), before);
  EXPECT_EQ(ZwClose(first), STATUS_INVALID_HANDLE);
}

TEST(ZwKeyDeathTest, RegistryCallsAboveApcLevelStop) {
  // The statement runs in a child process, so the raised IRQL does not leak into later tests.
  // DISPATCH_LEVEL is 2, one above APC_LEVEL, and the expected message names it.
  EXPECT_DEATH(
      {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        HANDLE handle = nullptr;
        UNICODE_STRING name = Counted(u"\\Registry\\Machine");
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        ZwOpenKey(&handle, KEY_READ, &attributes);
      },
      "ZwOpenKey at IRQL 2");
}

}  // namespace
