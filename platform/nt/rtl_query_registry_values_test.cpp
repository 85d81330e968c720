/*
 * Runs query tables against a small registry and checks the status, the variables written and the
 * routine calls made. Helper functions build the table entries, and Query adds the end marker and
 * passes calls_ as the context, where Record logs each call. Targets often start at 0xAAAA so that
 * an unwanted write is visible. The base fixture reloads the registry around each test and fails
 * one that leaves string buffers allocated, so tests that let the query allocate must free the
 * result.
 */
#include "nt/rtl_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nt/irql.h"
#include "nt/rtl.h"
#include "registry_test_fixture.h"

namespace {

using namespace std::string_view_literals;
using regtest::MachineRegistryTest;
using regtest::Narrow;

// Some values are odd on purpose. TooLong is typed as a DWORD but holds 8 bytes, SPID1 is a string
// stored without its NUL, and BusType holds text where a number would be expected. Level appears
// under several keys with different text, so a test can tell which key was read. The dword digits
// are hexadecimal.
constexpr char kFixture[] = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Sorvant\Parameters]
"SilentOperation"=dword:00000000
"Level"="driver"

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Ctrl1\Parameters]
"CapiDevice"=dword:00000001
"CardType"=dword:00001000
"CardName"="Board One"
"BusType"="five"
"Level"="controller"
"TooLong"=hex(4):01,00,00,00,00,00,00,00
"ImagePath"=hex(2):25,53,52,25,00

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Ctrl1\Parameters\Line1]
"Level"="line"
"SPID1"=hex(1):30,00,31,00,32,00
"SASCertificateData"=hex:30,82,01,0a,02,82

[HKEY_LOCAL_MACHINE\Hardware\DeviceMap\SERIALCOMM]
"Serial0"="COM3"
)";

// SetRaw appends its relative path to this key, and QueryCtrl1 opens it as the top key.
constexpr char16_t kCtrl1[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Ctrl1";

// One call of the recording routine.
struct Call {
  std::string name;
  ULONG type;
  std::vector<UCHAR> data;
  // Lets a test compare the whole call log, including its order, in one expectation.
  bool operator==(const Call&) const = default;
};

// GoogleTest uses this to print a mismatch; the data shows as decimal byte values.
std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << call.name << " type " << call.type << " data";
  for (UCHAR b : call.data) out << ' ' << static_cast<int>(b);
  return out;
}

// The view carries its own length, so embedded and trailing NULs are kept. Callers use sv literals
// for that reason, as a plain literal would be cut at its first NUL.
std::vector<UCHAR> Bytes(std::u16string_view text) {
  std::vector<UCHAR> bytes(text.size() * sizeof(WCHAR));
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// Records every call in the context; an entry context, when given, is the
// status to answer.
NTSTATUS Record(PWSTR name, ULONG type, PVOID data, ULONG length, PVOID context, PVOID entryContext) {
  auto* calls = static_cast<std::vector<Call>*>(context);
  const auto* bytes = static_cast<const UCHAR*>(data);
  // The bytes are copied because the buffer need not outlive the call.
  calls->push_back({Narrow(name), type, std::vector<UCHAR>(bytes, bytes + length)});
  return entryContext != nullptr ? *static_cast<NTSTATUS*>(entryContext) : STATUS_SUCCESS;
}

// The table takes a mutable pointer and no length, so text must be followed by a NUL, as the
// literals here are.
PWSTR Name(std::u16string_view text) { return const_cast<PWSTR>(text.data()); }

RTL_QUERY_REGISTRY_TABLE Subkey(const char16_t* name) {
  return {nullptr, RTL_QUERY_REGISTRY_SUBKEY, Name(name), nullptr, REG_NONE, nullptr, 0};
}

// A non-null answer travels as the entry context, and Record returns the status it points to. It
// must stay alive until the query ends.
RTL_QUERY_REGISTRY_TABLE Routine(const char16_t* name, ULONG flags = 0, NTSTATUS* answer = nullptr) {
  return {Record, flags, Name(name), answer, REG_NONE, nullptr, 0};
}

// Without a default the entry still declares REG_DWORD, as DIRECT demands, but has no data and
// length 0. A missing value then copies zero bytes and leaves the target as it was.
RTL_QUERY_REGISTRY_TABLE DirectDword(const char16_t* name, ULONG* target, ULONG flags = 0,
                                     ULONG* defaultValue = nullptr) {
  return {nullptr, RTL_QUERY_REGISTRY_DIRECT | flags, Name(name), target, REG_DWORD, defaultValue,
          defaultValue != nullptr ? ULONG{sizeof(ULONG)} : 0};
}

// The type is what the target is declared to hold, which may differ from the stored value's type
// in order to provoke a mismatch.
RTL_QUERY_REGISTRY_TABLE DirectString(const char16_t* name, PUNICODE_STRING target, ULONG flags = 0,
                                      ULONG type = REG_SZ) {
  return {nullptr, RTL_QUERY_REGISTRY_DIRECT | flags, Name(name), target, type, nullptr, 0};
}

// All fields are zero, so both routine and name are null, which ends the walk.
constexpr RTL_QUERY_REGISTRY_TABLE kEnd{};

class RtlQueryRegistryValuesTest : public MachineRegistryTest {
 protected:
  void SetUp() override {
    // The base goes first because it clears the registry, which would otherwise wipe what is
    // loaded below.
    MachineRegistryTest::SetUp();
    Load(kFixture);
    // Directory numbers with an empty string before the last one, which must
    // not be reached.
    SetRaw(u"\\Parameters\\Line1", u"DN1", REG_MULTI_SZ, u"5551\0005552\0\0005553\0\0"sv);
    SetRaw(u"\\Parameters", u"Controllers", REG_MULTI_SZ, u"Ctrl1\0Ctrl2\0\0"sv);
  }

  // Writes through the store instead of the fixture text, so the value holds exactly the units
  // given, with no NUL added or removed. An existing value of that name is replaced.
  static void SetRaw(std::u16string_view below, std::u16string_view name, ULONG type, std::u16string_view text) {
    registry::KeyHandle key;
    ASSERT_EQ(ntctl::MachineRegistry().OpenKey(std::u16string(kCtrl1) + std::u16string(below), key),
              registry::Result::Ok);
    const std::vector<UCHAR> bytes = Bytes(text);
    ASSERT_EQ(ntctl::MachineRegistry().SetValue(key, name, type, bytes), registry::Result::Ok);
  }

  // The table is taken by value so that the end marker can be appended to it.
  NTSTATUS Query(ULONG relativeTo, const char16_t* path, std::vector<RTL_QUERY_REGISTRY_TABLE> table) {
    table.push_back(kEnd);
    return RtlQueryRegistryValues(relativeTo, path, table.data(), &calls_, nullptr);
  }

  NTSTATUS QueryCtrl1(std::vector<RTL_QUERY_REGISTRY_TABLE> table) {
    return Query(RTL_REGISTRY_ABSOLUTE, kCtrl1, std::move(table));
  }

  // Query does not clear this, so a test that loops over cases does so itself.
  std::vector<Call> calls_;
};

TEST_F(RtlQueryRegistryValuesTest, AMissingSubkeyFailsTheWholeQuery) {
  ULONG cardType = 0;
  ULONG capiDevice = 0xAAAA;
  // Parameters\Line2 is not in the fixture, so the third entry fails between two that would
  // succeed.
  EXPECT_EQ(QueryCtrl1({Subkey(u"Parameters"), DirectDword(u"CardType", &cardType, RTL_QUERY_REGISTRY_REQUIRED),
                        Subkey(u"Parameters\\Line2"), DirectDword(u"CapiDevice", &capiDevice)}),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(cardType, 0x1000u) << "entries before the failure keep what they stored";
  EXPECT_EQ(capiDevice, 0xAAAAu) << "entries after the failure ran";
}

TEST_F(RtlQueryRegistryValuesTest, AMissingRequiredValueStopsTheQueryAndTakesNoDefault) {
  ULONG cardType = 0;
  ULONG busNumber = 0xAAAA;
  // Supplied to show that REQUIRED wins over a default that is present.
  ULONG defaultValue = 7;
  ULONG capiDevice = 0xAAAA;
  EXPECT_EQ(QueryCtrl1({Subkey(u"Parameters"), DirectDword(u"CardType", &cardType, RTL_QUERY_REGISTRY_REQUIRED),
                        DirectDword(u"BusNumber", &busNumber, RTL_QUERY_REGISTRY_REQUIRED, &defaultValue),
                        DirectDword(u"CapiDevice", &capiDevice)}),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(cardType, 0x1000u);
  EXPECT_EQ(busNumber, 0xAAAAu) << "a required value took its default";
  EXPECT_EQ(capiDevice, 0xAAAAu);
}

TEST_F(RtlQueryRegistryValuesTest, AMissingOptionalValueTakesItsDefaultOrStaysUntouched) {
  ULONG boostValue = 0;
  ULONG two = 2;
  ULONG noDefault = 0xAAAA;
  static const WCHAR kEmptyName[] = u"";
  // DefaultLength stays 0 here, so the query has to measure the empty string: one NUL, which is 2
  // bytes.
  RTL_QUERY_REGISTRY_TABLE nameDefault = Routine(u"CardName2");
  nameDefault.DefaultType = REG_SZ;
  nameDefault.DefaultData = const_cast<WCHAR*>(kEmptyName);
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters"), DirectDword(u"BoostValue", &boostValue, 0, &two),
                        DirectDword(u"ConfigurationOverride", &noDefault), nameDefault}),
            STATUS_SUCCESS);
  EXPECT_EQ(boostValue, 2u);
  EXPECT_EQ(noDefault, 0xAAAAu) << "a REG_NONE default stored something";
  // A string default of length 0 is measured to its NUL.
  EXPECT_EQ(calls_, (std::vector<Call>{{"CardName2", REG_SZ, {0, 0}}}));
}

TEST_F(RtlQueryRegistryValuesTest, AWrongTypeUnderDirectFailsAndLeavesTheTargetAlone) {
  struct Case {
    const char* what;
    RTL_QUERY_REGISTRY_TABLE entry;
  };
  ULONG busType = 0xAAAA;
  // A null Buffer would invite an allocation, so its staying null shows that the type was checked
  // first.
  UNICODE_STRING text{0, 0, nullptr};
  // Each entry is well formed and names an existing value, so only the stored type can fail it.
  // The multi-string case needs NOEXPAND for the stored value to be tried whole against a REG_SZ
  // target.
  const Case cases[] = {
      {"string into a ULONG", DirectDword(u"BusType", &busType, RTL_QUERY_REGISTRY_REQUIRED)},
      {"DWORD into a string", DirectString(u"CardType", &text)},
      {"multi-string into a string", DirectString(u"Controllers", &text, RTL_QUERY_REGISTRY_NOEXPAND)},
  };
  for (const Case& c : cases) {
    calls_.clear();
    ULONG capiDevice = 0;
    EXPECT_EQ(QueryCtrl1({Subkey(u"Parameters"), c.entry, DirectDword(u"CapiDevice", &capiDevice)}),
              STATUS_OBJECT_TYPE_MISMATCH)
        << c.what;
    // The last entry would store 1 if it were reached.
    EXPECT_EQ(capiDevice, 0u) << c.what << ": the query went on";
  }
  EXPECT_EQ(busType, 0xAAAAu);
  EXPECT_EQ(text.Buffer, nullptr);
}

TEST_F(RtlQueryRegistryValuesTest, HandsAMultiStringToTheRoutineOneStringAtATime) {
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters\\Line1"), Routine(u"DN1", RTL_QUERY_REGISTRY_REQUIRED)}),
            STATUS_SUCCESS);
  // 5553 is absent because it lies behind the empty string, and each delivered string counts its
  // own NUL.
  EXPECT_EQ(calls_, (std::vector<Call>{{"DN1", REG_SZ, Bytes(u"5551\0"sv)}, {"DN1", REG_SZ, Bytes(u"5552\0"sv)}}));
}

TEST_F(RtlQueryRegistryValuesTest, HandsAMultiStringWholeWithNoExpand) {
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters\\Line1"),
                        Routine(u"DN1", RTL_QUERY_REGISTRY_REQUIRED | RTL_QUERY_REGISTRY_NOEXPAND)}),
            STATUS_SUCCESS);
  // NOEXPAND passes all the stored units in one call, including those behind the empty string.
  EXPECT_EQ(calls_, (std::vector<Call>{{"DN1", REG_MULTI_SZ, Bytes(u"5551\0005552\0\0005553\0\0"sv)}}));
}

TEST_F(RtlQueryRegistryValuesTest, AnEmptyMultiStringReachesNoRoutine) {
  // A lone NUL replaces the two names from SetUp, so the first string is already the empty one
  // that ends the list.
  SetRaw(u"\\Parameters", u"Controllers", REG_MULTI_SZ, u"\0"sv);
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters"), Routine(u"Controllers")}), STATUS_SUCCESS);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RtlQueryRegistryValuesTest, HandsBinaryDataToTheRoutineAsStored) {
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters\\Line1"), Routine(u"SASCertificateData")}), STATUS_SUCCESS);
  // The same 6 bytes arrive, since only string types get a terminator.
  EXPECT_EQ(calls_, (std::vector<Call>{{"SASCertificateData", REG_BINARY, {0x30, 0x82, 0x01, 0x0a, 0x02, 0x82}}}));
}

TEST_F(RtlQueryRegistryValuesTest, StringsReachTheRoutineWithTheirNul) {
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters"), Routine(u"CardName"), Routine(u"ImagePath"),
                        Routine(u"ImagePath", RTL_QUERY_REGISTRY_NOEXPAND), Subkey(u"Parameters\\Line1"),
                        Routine(u"SPID1")}),
            STATUS_SUCCESS);
  EXPECT_EQ(calls_, (std::vector<Call>{
                        {"CardName", REG_SZ, Bytes(u"Board One\0"sv)},
                        // Nothing to expand against in the kernel; the type says it was.
                        {"ImagePath", REG_SZ, Bytes(u"%SR%\0"sv)},
                        {"ImagePath", REG_EXPAND_SZ, Bytes(u"%SR%\0"sv)},
                        // Stored without its NUL.
                        {"SPID1", REG_SZ, Bytes(u"012\0"sv)},
                    }));
}

TEST_F(RtlQueryRegistryValuesTest, AFailingRoutineEndsTheQueryWithItsStatus) {
  // Given only to the DN1 entry; Record logs the call and then returns this status.
  NTSTATUS refuse = STATUS_INSUFFICIENT_RESOURCES;
  EXPECT_EQ(QueryCtrl1({Subkey(u"Parameters\\Line1"), Routine(u"DN1", 0, &refuse), Routine(u"SPID1")}),
            STATUS_INSUFFICIENT_RESOURCES);
  // One call is logged: the failure skips both 5552 and the SPID1 entry.
  EXPECT_EQ(calls_, (std::vector<Call>{{"DN1", REG_SZ, Bytes(u"5551\0"sv)}}));
}

TEST_F(RtlQueryRegistryValuesTest, DirectIntoAUlongTakesTheDwordAndRefusesLongerData) {
  ULONG cardType = 0;
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters"), DirectDword(u"CardType", &cardType)}), STATUS_SUCCESS);
  EXPECT_EQ(cardType, 0x1000u);
  ULONG tooLong = 0xAAAA;
  // TooLong passes the type check as a DWORD, so its 8 bytes are refused on size alone.
  EXPECT_EQ(QueryCtrl1({Subkey(u"Parameters"), DirectDword(u"TooLong", &tooLong)}), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(tooLong, 0xAAAAu);
}

TEST_F(RtlQueryRegistryValuesTest, DirectIntoAUnicodeStringFillsItsBuffer) {
  WCHAR storage[16];
  // The filler shows which characters were written and which were not.
  std::fill(std::begin(storage), std::end(storage), u'#');
  UNICODE_STRING name{0, sizeof storage, storage};
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters"), DirectString(u"CardName", &name)}), STATUS_SUCCESS);
  EXPECT_EQ(name.Buffer, storage);
  // Nine characters of 2 bytes each, without the NUL.
  EXPECT_EQ(name.Length, 18u);
  EXPECT_EQ(name.MaximumLength, sizeof storage);
  EXPECT_EQ(std::u16string_view(storage, 10), u"Board One\0"sv);
  // The copy is 10 characters long, so the eleventh keeps its filler.
  EXPECT_EQ(storage[10], u'#');
}

TEST_F(RtlQueryRegistryValuesTest, DirectIntoATooSmallUnicodeStringFails) {
  // This gives 18 bytes, exactly the text without its NUL, so it tests that the terminator counts
  // towards the size.
  WCHAR storage[9];
  std::fill(std::begin(storage), std::end(storage), u'#');
  UNICODE_STRING name{0, sizeof storage, storage};
  // "Board One" with its NUL needs 20 bytes.
  EXPECT_EQ(QueryCtrl1({Subkey(u"Parameters"), DirectString(u"CardName", &name)}), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(name.Length, 0u);
  EXPECT_EQ(std::u16string_view(storage, 9), u"#########"sv);
}

TEST_F(RtlQueryRegistryValuesTest, DirectIntoAUnicodeStringWithoutBufferAllocatesOne) {
  UNICODE_STRING name{0, 0, nullptr};
  UNICODE_STRING controllers{0, 0, nullptr};
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters"), DirectString(u"CardName", &name),
                        DirectString(u"Controllers", &controllers, RTL_QUERY_REGISTRY_NOEXPAND, REG_MULTI_SZ)}),
            STATUS_SUCCESS);
  ASSERT_NE(name.Buffer, nullptr);
  EXPECT_EQ(name.Length, 18u);
  // A buffer the query allocates is sized to the text and its NUL, with no spare room.
  EXPECT_EQ(name.MaximumLength, 20u);
  EXPECT_EQ(std::u16string_view(name.Buffer, 10), u"Board One\0"sv);
  // The literal's implicit NUL makes 13 units, or 26 bytes, matching the stored data. Taking off
  // the last NUL leaves 24, so the NULs between the strings count in Length.
  EXPECT_EQ(controllers.Length, sizeof(u"Ctrl1\0Ctrl2\0") - sizeof(WCHAR));
  EXPECT_GT(ntctl::PoolBytesOutstanding(kRtlStringTag), 0u);
  RtlFreeUnicodeString(&name);
  RtlFreeUnicodeString(&controllers);
}

TEST_F(RtlQueryRegistryValuesTest, TheSubkeyOfEachEntryIsNamedFromTheKeyTheCallOpened) {
  // If names were resolved from the current key, the second SUBKEY would look for Parameters\Line1
  // below Parameters and fail.
  ASSERT_EQ(QueryCtrl1({Subkey(u"Parameters"), Routine(u"Level"), Subkey(u"Parameters\\Line1"), Routine(u"Level"),
                        Subkey(u"Parameters"), Routine(u"Level")}),
            STATUS_SUCCESS);
  EXPECT_EQ(calls_, (std::vector<Call>{{"Level", REG_SZ, Bytes(u"controller\0"sv)},
                                       {"Level", REG_SZ, Bytes(u"line\0"sv)},
                                       {"Level", REG_SZ, Bytes(u"controller\0"sv)}}));
}

TEST_F(RtlQueryRegistryValuesTest, RelativeRootsPrefixTheirKey) {
  struct Case {
    ULONG relativeTo;
    const char16_t* path;
    const char16_t* value;
    const char* expected;
  };
  // The second row names a full path under a relative root, which must then be ignored. The last
  // row is all lower case, so the lookup has to disregard case.
  const Case cases[] = {
      {RTL_REGISTRY_SERVICES, u"Ctrl1\\Parameters\\Line1", u"Level", "line"},
      {RTL_REGISTRY_SERVICES, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Sorvant\\Parameters",
       u"Level", "driver"},
      {RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", u"Serial0", "COM3"},
      {RTL_REGISTRY_ABSOLUTE, u"\\registry\\machine\\hardware\\devicemap\\serialcomm", u"Serial0", "COM3"},
  };
  for (const Case& c : cases) {
    calls_.clear();
    ASSERT_EQ(Query(c.relativeTo, c.path, {Routine(c.value, RTL_QUERY_REGISTRY_REQUIRED)}), STATUS_SUCCESS)
        << Narrow(c.path);
    ASSERT_EQ(calls_.size(), 1u) << Narrow(c.path);
    // The recorded size is in bytes and includes the NUL, hence half of it less one character.
    EXPECT_EQ(Narrow({reinterpret_cast<const WCHAR*>(calls_[0].data.data()), calls_[0].data.size() / 2 - 1}),
              c.expected)
        << Narrow(c.path);
  }
}

TEST_F(RtlQueryRegistryValuesTest, AMissingKeyFailsUnlessThePathIsOptional) {
  ULONG value = 0xAAAA;
  ULONG defaultValue = 1;
  EXPECT_EQ(Query(RTL_REGISTRY_SERVICES, u"Tolvex\\Parameters",
                  {DirectDword(u"ProShareEnable", &value, 0, &defaultValue)}),
            STATUS_OBJECT_NAME_NOT_FOUND);
  // The default of 1 is not stored either, because the table is never walked.
  EXPECT_EQ(Query(RTL_REGISTRY_SERVICES | RTL_REGISTRY_OPTIONAL, u"Tolvex\\Parameters",
                  {DirectDword(u"ProShareEnable", &value, 0, &defaultValue)}),
            STATUS_SUCCESS);
  EXPECT_EQ(value, 0xAAAAu) << "an optional path that is missing changed something";
  // The value is one past the last accepted root, so it is rejected before a path is built.
  EXPECT_EQ(Query(RTL_REGISTRY_MAXIMUM, u"Ctrl1", {}), STATUS_INVALID_PARAMETER);
}

TEST_F(RtlQueryRegistryValuesTest, ADefaultThatIsTheTargetItselfKeepsItsValue) {
  ULONG proShareEnable = 5;
  ASSERT_EQ(Query(RTL_REGISTRY_SERVICES | RTL_REGISTRY_OPTIONAL, u"Ctrl1\\Parameters",
                  {DirectDword(u"ProShareEnable", &proShareEnable, 0, &proShareEnable)}),
            STATUS_SUCCESS);
  EXPECT_EQ(proShareEnable, 5u);
}

using RtlQueryRegistryValuesDeathTest = RtlQueryRegistryValuesTest;

TEST_F(RtlQueryRegistryValuesDeathTest, StopsOnTablesItCannotServe) {
  ULONG target = 0;
  RTL_QUERY_REGISTRY_TABLE untyped = DirectDword(u"CardType", &target);
  // The value exists, but with no declared type the query cannot tell what the target can hold.
  untyped.DefaultType = REG_NONE;
  RTL_QUERY_REGISTRY_TABLE nothing{nullptr, 0, Name(u"CardType"), nullptr, REG_NONE, nullptr, 0};
  // The routine keeps this entry from reading as the end marker, although its name is null.
  RTL_QUERY_REGISTRY_TABLE everyValue{Record, 0, nullptr, nullptr, REG_NONE, nullptr, 0};
  EXPECT_DEATH(QueryCtrl1({Subkey(u"Parameters"), untyped}), "DIRECT needs the target's type");
  EXPECT_DEATH(QueryCtrl1({Subkey(u"Parameters"), nothing}), "neither a routine nor DIRECT");
  EXPECT_DEATH(QueryCtrl1({Subkey(u"Parameters"), everyValue}), "enumerating every value");
}

}  // namespace
