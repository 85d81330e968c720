/*
 * Checks the records that value queries and key and value enumerations write, and how they behave
 * as the caller's buffer shrinks. The test fixture loads a small registry text and holds one open
 * key, on which the tests make their calls. Results land in a pattern-filled buffer larger than
 * the length passed in, so a write past that length shows up as a changed byte. The expected sizes
 * come from the record layouts: fixed part, name and data, with the data of a full record aligned
 * to 4.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nt/zwapi.h"
#include "registry_test_fixture.h"

namespace {

using regtest::Counted;
using regtest::MachineRegistryTest;
using regtest::Narrow;

// The order of entries matters to the enumeration tests. The subkeys stand as gamma, Alpha, beta,
// so name order cannot be mistaken for file order, and the unnamed value stands between two named
// ones, so creation order cannot be mistaken for sorting.
constexpr char kInformationFixture[] = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Wyx\Parameters]
"DebugOutput"=dword:00000003
@="Monitor"
"Certificate"=hex:01,02,03,04,05

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Wyx\Parameters\gamma]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Wyx\Parameters\Alpha]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Wyx\Parameters\beta]
)";

// The kernel path of the fixture's HKEY_LOCAL_MACHINE key; it must match the first section above,
// or the set-up has no key to open.
constexpr char16_t kParameters[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Wyx\\Parameters";
constexpr UCHAR kUntouchedByte = 0xCC;

// The caller's buffer, filled with a pattern so that what the call did not
// write shows.
struct CallerBuffer {
  // Aligned to 8 because the tests view these bytes through record pointers, and
  // KEY_BASIC_INFORMATION begins with a 64-bit time.
  alignas(8) UCHAR bytes[128];
  CallerBuffer() { std::memset(bytes, kUntouchedByte, sizeof bytes); }
  // Reads a ULONG by copying, so the offset need not be aligned. It must leave four bytes inside
  // the array, as nothing here checks it.
  ULONG At(std::size_t offset) const {
    ULONG value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  }
  // Scans to the end of the whole array, not to the length given to the call. A byte that was
  // overwritten with the pattern value itself would not be noticed.
  bool UntouchedFrom(std::size_t offset) const {
    for (std::size_t i = offset; i < sizeof bytes; ++i) {
      if (bytes[i] != kUntouchedByte) return false;
    }
    return true;
  }
};

class ZwKeyInformationTest : public MachineRegistryTest {
 protected:
  // The base set-up has to come first, and the key can be opened only once the fixture text that
  // defines it is loaded.
  void SetUp() override {
    MachineRegistryTest::SetUp();
    Load(kInformationFixture);
    key_ = Open(kParameters);
  }
  // The key is closed while the registry fixture is still up, then the base class takes the rest
  // down.
  void TearDown() override {
    EXPECT_EQ(ZwClose(key_), STATUS_SUCCESS);
    MachineRegistryTest::TearDown();
  }

  // The length is separate from the array's real 128 bytes, so a test can claim a short buffer and
  // still inspect what lies behind it.
  NTSTATUS Query(std::u16string_view name, KEY_VALUE_INFORMATION_CLASS informationClass, CallerBuffer& buffer,
                 ULONG length, ULONG& resultLength) {
    UNICODE_STRING valueName = Counted(name);
    return ZwQueryValueKey(key_, &valueName, informationClass, buffer.bytes, length, &resultLength);
  }

  HANDLE key_ = nullptr;
};

TEST_F(ZwKeyInformationTest, PartialInformationGivesTypeAndData) {
  CallerBuffer buffer;
  ULONG resultLength = 0;
  // The value was stored as "DebugOutput"; the lower-case name shows that lookup disregards case.
  ASSERT_EQ(Query(u"debugoutput", KeyValuePartialInformation, buffer, sizeof buffer.bytes, resultLength),
            STATUS_SUCCESS);
  const auto* record = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.bytes);
  EXPECT_EQ(resultLength, FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data) + 4u);
  EXPECT_EQ(record->TitleIndex, 0u);
  EXPECT_EQ(record->Type, static_cast<ULONG>(REG_DWORD));
  EXPECT_EQ(record->DataLength, 4u);
  EXPECT_EQ(buffer.At(FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data)), 3u);
}

TEST_F(ZwKeyInformationTest, FullInformationPlacesTheDataAlignedAfterTheName) {
  CallerBuffer buffer;
  ULONG resultLength = 0;
  ASSERT_EQ(Query(u"DebugOutput", KeyValueFullInformation, buffer, sizeof buffer.bytes, resultLength),
            STATUS_SUCCESS);
  const auto* record = reinterpret_cast<const KEY_VALUE_FULL_INFORMATION*>(buffer.bytes);
  // 20 bytes of fixed part and 22 of name: the data starts at 44.
  EXPECT_EQ(record->DataOffset, 44u);
  // The dword's 4 bytes follow the data offset: 44 + 4.
  EXPECT_EQ(resultLength, 48u);
  EXPECT_EQ(record->Type, static_cast<ULONG>(REG_DWORD));
  EXPECT_EQ(record->DataLength, 4u);
  // NameLength counts bytes and the name carries no NUL, so the character count has to come from
  // the division: 22 / 2 = 11.
  EXPECT_EQ(Narrow({record->Name, record->NameLength / sizeof(WCHAR)}), "DebugOutput");
  EXPECT_EQ(buffer.At(record->DataOffset), 3u);
}

TEST_F(ZwKeyInformationTest, TheDefaultValueHasTheEmptyName) {
  CallerBuffer buffer;
  ULONG resultLength = 0;
  // The fixture's "@=" line defines this value.
  ASSERT_EQ(Query(u"", KeyValuePartialInformation, buffer, sizeof buffer.bytes, resultLength), STATUS_SUCCESS);
  const auto* record = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.bytes);
  EXPECT_EQ(record->Type, static_cast<ULONG>(REG_SZ));
  // The size includes the terminating NUL: 8 characters of 2 bytes, 16 in all.
  EXPECT_EQ(record->DataLength, sizeof(u"Monitor"));
  EXPECT_EQ(std::memcmp(record->Data, u"Monitor", sizeof(u"Monitor")), 0);
}

TEST_F(ZwKeyInformationTest, AMissingValueGivesNameNotFound) {
  CallerBuffer buffer;
  ULONG resultLength = 0;
  // The lookup fails before a record is begun, so a buffer of ample size makes no difference.
  EXPECT_EQ(Query(u"SilentOperation", KeyValuePartialInformation, buffer, sizeof buffer.bytes, resultLength),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

// "Certificate" holds 5 bytes: partial needs 12 + 5 = 17; full needs the
// fixed 20, 22 bytes of name, to 44 aligned, and 5: 49.
TEST_F(ZwKeyInformationTest, ShortBuffersGetTooSmallOrOverflowWithWhatFits) {
  struct Case {
    const char* what;
    KEY_VALUE_INFORMATION_CLASS informationClass;
    ULONG length;
    NTSTATUS status;
    std::size_t writtenUpTo;  // bytes of the buffer the call may write
  };
  // The lengths sit on the edges where the status changes. At 31 a full record holds 20 fixed
  // bytes and 11 of the 22 name bytes, cutting a character in two. At 48 it holds the name, the
  // padding and 4 of the 5 data bytes.
  const Case cases[] = {
      {"partial, nothing", KeyValuePartialInformation, 0, STATUS_BUFFER_TOO_SMALL, 0},
      {"partial, short of the fixed part", KeyValuePartialInformation, 11, STATUS_BUFFER_TOO_SMALL, 0},
      {"partial, the fixed part", KeyValuePartialInformation, 12, STATUS_BUFFER_OVERFLOW, 12},
      {"partial, one byte short", KeyValuePartialInformation, 16, STATUS_BUFFER_OVERFLOW, 16},
      {"partial, exact", KeyValuePartialInformation, 17, STATUS_SUCCESS, 17},
      {"full, short of the fixed part", KeyValueFullInformation, 19, STATUS_BUFFER_TOO_SMALL, 0},
      {"full, half the name", KeyValueFullInformation, 31, STATUS_BUFFER_OVERFLOW, 31},
      {"full, one byte short", KeyValueFullInformation, 48, STATUS_BUFFER_OVERFLOW, 48},
      {"full, exact", KeyValueFullInformation, 49, STATUS_SUCCESS, 49},
  };
  for (const Case& c : cases) {
    CallerBuffer buffer;
    ULONG resultLength = 0;
    EXPECT_EQ(Query(u"Certificate", c.informationClass, buffer, c.length, resultLength), c.status) << c.what;
    // The needed size does not depend on the length offered, so it is checked for the failing
    // cases too.
    EXPECT_EQ(resultLength, c.informationClass == KeyValuePartialInformation ? 17u : 49u) << c.what;
    EXPECT_TRUE(buffer.UntouchedFrom(c.writtenUpTo)) << c.what << ": written past the length given";
    // In the too-small cases nothing was written, so there is no type to look at.
    if (c.writtenUpTo == 0) continue;
    // Type lies at offset 4 in both records, right after TitleIndex, so one check serves both
    // classes.
    EXPECT_EQ(buffer.At(4), static_cast<ULONG>(REG_BINARY)) << c.what << ": fixed part not filled";
  }
}

TEST_F(ZwKeyInformationTest, FullInformationWithoutRoomForTheNameHasNoDataOffset) {
  CallerBuffer buffer;
  ULONG resultLength = 0;
  // 31 bytes end inside the name, which must leave the data offset at its marker value, with
  // NameLength still giving the full 22.
  ASSERT_EQ(Query(u"Certificate", KeyValueFullInformation, buffer, 31, resultLength), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(buffer.At(FIELD_OFFSET(KEY_VALUE_FULL_INFORMATION, DataOffset)), 0xFFFFFFFFu);
  EXPECT_EQ(buffer.At(FIELD_OFFSET(KEY_VALUE_FULL_INFORMATION, NameLength)), 22u);

  // The same buffer is used again, so the marker from the first call must be replaced by a real
  // offset. The 46 bytes reach two past the data start at 44, which lets the first two data bytes
  // through.
  ASSERT_EQ(Query(u"Certificate", KeyValueFullInformation, buffer, 46, resultLength), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(buffer.At(FIELD_OFFSET(KEY_VALUE_FULL_INFORMATION, DataOffset)), 44u);
  EXPECT_EQ(buffer.bytes[44], 1);
  EXPECT_EQ(buffer.bytes[45], 2);
}

TEST_F(ZwKeyInformationTest, EnumeratesSubkeysInNameOrderUntilNoMoreEntries) {
  std::vector<std::string> names;
  ULONG index = 0;
  // Stops at the status for no more entries. Any other failure ends the test through the
  // assertion, so the loop cannot run on with an error.
  for (;; ++index) {
    CallerBuffer buffer;
    ULONG resultLength = 0;
    NTSTATUS status = ZwEnumerateKey(key_, index, KeyBasicInformation, buffer.bytes, sizeof buffer.bytes,
                                     &resultLength);
    if (status == STATUS_NO_MORE_ENTRIES) break;
    ASSERT_EQ(status, STATUS_SUCCESS) << "index " << index;
    const auto* record = reinterpret_cast<const KEY_BASIC_INFORMATION*>(buffer.bytes);
    // The buffer is large enough here, so the needed size equals what the record itself describes.
    EXPECT_EQ(resultLength, FIELD_OFFSET(KEY_BASIC_INFORMATION, Name) + record->NameLength);
    names.push_back(Narrow({record->Name, record->NameLength / sizeof(WCHAR)}));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST_F(ZwKeyInformationTest, KeyBasicInformationFollowsTheBufferRules) {
  constexpr ULONG fixed = FIELD_OFFSET(KEY_BASIC_INFORMATION, Name);
  CallerBuffer buffer;
  ULONG resultLength = 0;
  EXPECT_EQ(ZwEnumerateKey(key_, 0, KeyBasicInformation, buffer.bytes, fixed - 1, &resultLength),
            STATUS_BUFFER_TOO_SMALL);
  // Index 0 is "Alpha", 5 characters or 10 bytes. The size is reported although the buffer is one
  // byte short of the fixed part.
  EXPECT_EQ(resultLength, fixed + 10);
  EXPECT_TRUE(buffer.UntouchedFrom(0));
  EXPECT_EQ(ZwEnumerateKey(key_, 0, KeyBasicInformation, buffer.bytes, fixed + 4, &resultLength),
            STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(buffer.At(FIELD_OFFSET(KEY_BASIC_INFORMATION, NameLength)), 10u);
  // Four bytes of room hold two of the five characters, while NameLength above still says 10.
  EXPECT_EQ(std::memcmp(buffer.bytes + fixed, u"Al", 4), 0);
  EXPECT_TRUE(buffer.UntouchedFrom(fixed + 4));
}

TEST_F(ZwKeyInformationTest, EnumeratesValuesInCreationOrderUntilNoMoreEntries) {
  std::vector<std::string> names;
  ULONG index = 0;
  for (;; ++index) {
    CallerBuffer buffer;
    ULONG resultLength = 0;
    NTSTATUS status = ZwEnumerateValueKey(key_, index, KeyValueFullInformation, buffer.bytes, sizeof buffer.bytes,
                                          &resultLength);
    if (status == STATUS_NO_MORE_ENTRIES) break;
    ASSERT_EQ(status, STATUS_SUCCESS) << "index " << index;
    const auto* record = reinterpret_cast<const KEY_VALUE_FULL_INFORMATION*>(buffer.bytes);
    names.push_back(Narrow({record->Name, record->NameLength / sizeof(WCHAR)}));
  }
  // The empty string is the unnamed value: it is enumerated like the others, with a name length of
  // zero.
  EXPECT_EQ(names, (std::vector<std::string>{"DebugOutput", "", "Certificate"}));

  CallerBuffer buffer;
  ULONG resultLength = 0;
  // Index 2 is "Certificate", the third value in the fixture. The same index works with the
  // partial class, which carries no name: 12 + 5 = 17.
  ASSERT_EQ(ZwEnumerateValueKey(key_, 2, KeyValuePartialInformation, buffer.bytes, sizeof buffer.bytes,
                                &resultLength),
            STATUS_SUCCESS);
  EXPECT_EQ(resultLength, 17u);
}

}  // namespace
