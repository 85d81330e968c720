// Registering, releasing and the information calls over the scripted
// CAPI devices; the error maps against the platform's status mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capi/capi_info.h"
#include "capi2032_test_fixture.h"
#include "nt/rtl.h"
#include "testsupport/hex.h"

namespace {

using capitest::Capi2032Test;
using capitest::DoubleDevice;

using capi2032::CAPI_GET_PROFILE;
using capi2032::CAPI_INSTALLED;
using capi2032::CAPI_PUT_MESSAGE;
using capi2032::CAPI_REGISTER;

TEST_F(Capi2032Test, GetProfileOfControllerZeroCountsTheControllersOfAllDevices) {
  BYTE* profile = program->Allocate<BYTE>(64);
  ASSERT_EQ(CAPI_GET_PROFILE(profile, 0), 0u);
  // The count is a 32-bit number, low byte first. The fixture's devices have two controllers and
  // one, so the sum is 3.
  EXPECT_EQ(profile[0] | profile[1] << 8 | profile[2] << 16 | profile[3] << 24, 3);
}

// Global controllers 1 and 2 belong to the first device, so 3 is the second device's controller 1.
// The driver must be asked with that local number, sent as four bytes with the low byte first.
TEST_F(Capi2032Test, GetProfileOfThirdControllerAsksSecondDeviceForItsFirst) {
  BYTE profile[64] = {};
  ASSERT_EQ(CAPI_GET_PROFILE(profile, 3), 0u);
  EXPECT_EQ(profile[0], 1) << "the profile of device 2";
  // The double logs each control request, including those from earlier probing, so only the last
  // one is compared.
  const auto asked = capiDevices.Requests(IOCTL_CAPI_GET_PROFILE);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().device, 2u);
  EXPECT_EQ(asked.back().input, (std::vector<UCHAR>{1, 0, 0, 0}));
  // The two devices hold three controllers between them, so 4 is the first number past the end.
  EXPECT_EQ(CAPI_GET_PROFILE(profile, 4), static_cast<DWORD>(CAPI_MESSAGE_OS_RESOURCE)) << "no controller 4";
}

TEST_F(Capi2032Test, InformationCallsAskTheFirstControllersDevice) {
  char manufacturer[64] = {};
  ASSERT_EQ(capi2032::CAPI_GET_MANUFACTURER(manufacturer), 0u);
  EXPECT_STREQ(manufacturer, capitest::kDoubleManufacturer);
  DWORD version[4] = {};
  ASSERT_EQ(capi2032::CAPI_GET_VERSION(&version[0], &version[1], &version[2], &version[3]), 0u);
  // The expected values come from the double's own constants, so an answer made up inside the
  // library would not match.
  const CapiVersion& given = capitest::kDoubleVersion;
  EXPECT_EQ(std::vector<DWORD>(version, version + 4),
            (std::vector<DWORD>{given.capiMajor, given.capiMinor, given.manufacturerMajor, given.manufacturerMinor}));
  char serial[8] = {};
  ASSERT_EQ(capi2032::CAPI_GET_SERIAL_NUMBER(serial), 0u);
  EXPECT_STREQ(serial, capitest::kDoubleSerialNumber);
  EXPECT_EQ(capi2032::CAPI_MANUFACTURER(), static_cast<DWORD>(CAPI_FACILITY_NOT_SUPPORTED));
  EXPECT_EQ(CAPI_INSTALLED(), 0u);
}

TEST_F(Capi2032Test, FortyFirstRegistrationGivesTooManyApplicationsAndApplIdZero) {
  // Ids start at 1 and follow the lowest free slot, so 40 registrations fill the table of
  // kMaxApplications. ASSERT stops at the first wrong id, because the call after the loop needs a
  // full table.
  for (DWORD expected = 1; expected <= 40; ++expected) ASSERT_EQ(Register(), expected);
  // The 99 is a marker: it shows that the failing call itself stores 0 rather than leaving the
  // variable alone.
  DWORD applId = 99;
  EXPECT_EQ(CAPI_REGISTER(2048, 2, 7, 2048, &applId), static_cast<DWORD>(CAPI_REGISTER_TOO_MANY_APPLICATIONS));
  EXPECT_EQ(applId, 0u);
}

// Release runs the call on a program thread and moves the virtual clock, since the call pauses.
// Afterwards the old id must be refused until the slot is given out again.
TEST_F(Capi2032Test, ReleaseReleasesEveryDeviceWithoutFalseErrorAndFreesTheSlot) {
  const DWORD applId = Register();
  EXPECT_EQ(Release(applId), 0u);
  const auto releases = capiDevices.Requests(IOCTL_CAPI_RELEASE);
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0].device, 1u);
  EXPECT_EQ(releases[1].device, 2u);
  EXPECT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(capitest::ListenReq(1))), static_cast<DWORD>(CAPI_ILLEGAL_APPLICATION));
  EXPECT_EQ(Register(), applId) << "the released slot is the lowest free one again";
}

// A failure on the first device must neither stop the loop over the devices nor keep the slot
// taken. The caller still gets the error, as info 0x1107.
TEST_F(Capi2032Test, ReleaseRefusedByADeviceReportsItsInfoAndStillFreesTheSlot) {
  const DWORD applId = Register();
  capiDevices.FailRelease(1, static_cast<NTSTATUS>(0x80000011));
  EXPECT_EQ(Release(applId), 0x1107u) << "the refusing device's busy status as its message-class info";
  const auto releases = capiDevices.Requests(IOCTL_CAPI_RELEASE);
  ASSERT_EQ(releases.size(), 2u) << "the device after the refusing one is released too";
  EXPECT_EQ(releases[1].device, 2u);
  EXPECT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(capitest::ListenReq(1))), static_cast<DWORD>(CAPI_ILLEGAL_APPLICATION))
      << "the application outlived its release";
  EXPECT_EQ(Register(), applId) << "the slot was not freed";
}

TEST_F(Capi2032Test, RegistrationAcceptedByOneDeviceSucceeds) {
  // Device 1 still accepts, and one accepting device is enough for the call to return 0 and id 1.
  capiDevices.FailRegistration(2, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(Register(), 1u);
}

TEST_F(Capi2032Test, RegistrationRefusedByEveryDeviceGivesTheMappedErrorAndApplIdZero) {
  // The two statuses differ so that the result tells which one was kept: device 1's would map to
  // 0x1002, device 2's maps to 0x1008.
  capiDevices.FailRegistration(1, STATUS_INVALID_PARAMETER);
  capiDevices.FailRegistration(2, STATUS_INSUFFICIENT_RESOURCES);
  DWORD applId = 99;
  EXPECT_EQ(CAPI_REGISTER(2048, 2, 7, 4000, &applId), static_cast<DWORD>(CAPI_REGISTER_OS_RESOURCE))
      << "the last failing device's error";
  EXPECT_EQ(applId, 0u);
}

// One device, numbered 20, with one controller: just past the range CAPI_INSTALLED looks at, but
// within the probe's range, which goes up to kLastDeviceNumber.
class OnlyDevice20 : public Capi2032Test {
 protected:
  OnlyDevice20() : Capi2032Test({{20, 1}}) {}
};

TEST_F(OnlyDevice20, InstalledLooksAtDevicesBelow20ButOtherCallsFindIt) {
  EXPECT_EQ(CAPI_INSTALLED(), static_cast<DWORD>(CAPI_MESSAGE_NOT_INSTALLED));
  BYTE profile[64] = {};
  ASSERT_EQ(CAPI_GET_PROFILE(profile, 0), 0u);
  EXPECT_EQ(profile[0], 1) << "the probe reaches device 20";
}

class NoDevices : public Capi2032Test {
 protected:
  // The vector type is spelled out because bare braces could also be read as a default-built
  // fixture to copy from.
  NoDevices() : Capi2032Test(std::vector<DoubleDevice>{}) {}
};

// The code depends on the call: registering and the profile call give the register-class value,
// CAPI_INSTALLED the message-class one. A failed registration also sets the id to 0.
TEST_F(NoDevices, EveryCallSaysCapiIsNotInstalled) {
  DWORD applId = 99;
  EXPECT_EQ(CAPI_REGISTER(2048, 2, 7, 2048, &applId), static_cast<DWORD>(CAPI_REGISTER_NOT_INSTALLED));
  EXPECT_EQ(applId, 0u);
  BYTE profile[64] = {};
  EXPECT_EQ(CAPI_GET_PROFILE(profile, 0), static_cast<DWORD>(CAPI_REGISTER_NOT_INSTALLED));
  EXPECT_EQ(CAPI_INSTALLED(), static_cast<DWORD>(CAPI_MESSAGE_NOT_INSTALLED));
}

// The driver reports each CAPI info as a status; the platform makes a system
// error of it, and the library's maps must give the info back.
struct DriverInfo {
  WORD info;
  NTSTATUS status;
  // Selects the map to check. It is needed because one status can stand for two infos:
  // STATUS_INVALID_PARAMETER is 0x1002 when registering and 0x1106 for a message.
  bool registerClass;
};
// GoogleTest finds this by argument lookup and prints a parameter as its info code instead of as
// raw bytes.
void PrintTo(const DriverInfo& row, std::ostream* out) { *out << "info 0x" << testsupport::HexNumber(row.info, 4); }

// WriteFailures picks rows by index, so insert new rows at the end or adjust those indexes.
// STATUS_UNSUCCESSFUL stands twice, because both maps must turn it into 0x1000.
constexpr DriverInfo kDriverInfos[] = {
    {0x1001, static_cast<NTSTATUS>(0xC00000CE), true}, {0x1002, STATUS_INVALID_PARAMETER, true},
    {0x1004, STATUS_BUFFER_TOO_SMALL, true},           {0x1005, static_cast<NTSTATUS>(0xC00000BB), true},
    {0x1007, static_cast<NTSTATUS>(0xC00000BF), true}, {0x1008, STATUS_INSUFFICIENT_RESOURCES, true},
    {0x100A, static_cast<NTSTATUS>(0xC0000080), true}, {0x100B, static_cast<NTSTATUS>(0xC0000081), true},
    {0x1101, STATUS_INVALID_HANDLE, false},            {0x1102, static_cast<NTSTATUS>(0xC00000AF), false},
    {0x1103, static_cast<NTSTATUS>(0xC00000C1), false}, {0x1105, static_cast<NTSTATUS>(0xC000003C), false},
    {0x1106, STATUS_INVALID_PARAMETER, false},         {0x1107, static_cast<NTSTATUS>(0x80000011), false},
    {0x1108, STATUS_INSUFFICIENT_RESOURCES, false},    {0x110A, static_cast<NTSTATUS>(0xC0000080), false},
    {0x110B, static_cast<NTSTATUS>(0xC0000081), false}, {0x1000, STATUS_UNSUCCESSFUL, false},
    {0x1000, STATUS_UNSUCCESSFUL, true},
};

TEST(Capi2032ErrorMaps, GiveBackTheInfoTheDriverReportedThroughThePlatformsStatusMapping) {
  for (const DriverInfo& row : kDriverInfos) {
    // The library sees a failure as a system error, not as a status, so the row's status goes
    // through the platform's conversion before the map is applied.
    const DWORD error = RtlNtStatusToDosError(row.status);
    const WORD mapped = row.registerClass ? capi2032::MapRegisterError(error) : capi2032::MapMessageError(error);
    EXPECT_EQ(mapped, row.info) << "info 0x" << std::hex << row.info << " as status 0x" << row.status
                                << " as error " << std::dec << error;
  }
}

class WriteFailures : public Capi2032Test, public ::testing::WithParamInterface<DriverInfo> {};

TEST_P(WriteFailures, PutMessageReportsTheDriversInfo) {
  const DWORD applId = Register();
  // The failure is set after Register, and controller 1 belongs to device 1, so the LISTEN_REQ
  // reaches the device that fails.
  capiDevices.FailWrites(1, GetParam().status);
  EXPECT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(capitest::ListenReq(1))), GetParam().info)
      << "status 0x" << std::hex << GetParam().status;
}

// Indexes 9, 10, 13 and 14 are the rows for 0x1102, 0x1103, 0x1107 and 0x1108, all with
// registerClass false. The info makes each test name unique, which GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(MessageClass, WriteFailures,
                         ::testing::Values(kDriverInfos[9], kDriverInfos[10], kDriverInfos[13], kDriverInfos[14]),
                         [](const auto& row) { return "Info" + testsupport::HexNumber(row.param.info, 4); });

TEST(Capi2032Exports, ExportEveryCallByNameAndTheStandardsOrdinal) {
  struct Expected {
    const char* name;
    WORD ordinal;
    void* address;
  };
  // Rows are compared by position, so this order is part of the check. Ordinals run from 1 to 10
  // and then jump to 99, 100 and 101.
  const Expected expected[] = {
      {"CAPI_REGISTER", 1, reinterpret_cast<void*>(capi2032::CAPI_REGISTER)},
      {"CAPI_RELEASE", 2, reinterpret_cast<void*>(capi2032::CAPI_RELEASE)},
      {"CAPI_PUT_MESSAGE", 3, reinterpret_cast<void*>(capi2032::CAPI_PUT_MESSAGE)},
      {"CAPI_GET_MESSAGE", 4, reinterpret_cast<void*>(capi2032::CAPI_GET_MESSAGE)},
      {"CAPI_WAIT_FOR_SIGNAL", 5, reinterpret_cast<void*>(capi2032::CAPI_WAIT_FOR_SIGNAL)},
      {"CAPI_GET_MANUFACTURER", 6, reinterpret_cast<void*>(capi2032::CAPI_GET_MANUFACTURER)},
      {"CAPI_GET_VERSION", 7, reinterpret_cast<void*>(capi2032::CAPI_GET_VERSION)},
      {"CAPI_GET_SERIAL_NUMBER", 8, reinterpret_cast<void*>(capi2032::CAPI_GET_SERIAL_NUMBER)},
      {"CAPI_GET_PROFILE", 9, reinterpret_cast<void*>(capi2032::CAPI_GET_PROFILE)},
      {"CAPI_INSTALLED", 10, reinterpret_cast<void*>(capi2032::CAPI_INSTALLED)},
      {"CAPI_MANUFACTURER", 99, reinterpret_cast<void*>(capi2032::CAPI_MANUFACTURER)},
      {"CAPI_CHECK_MESSAGE_PENDING", 100, reinterpret_cast<void*>(capi2032::CAPI_CHECK_MESSAGE_PENDING)},
      {"CAPI_GET_MESSAGE_COPY", 101, reinterpret_cast<void*>(capi2032::CAPI_GET_MESSAGE_COPY)},
  };
  const auto exports = capi2032::Capi2032Exports();
  // This must be an ASSERT: the loop below runs to exports.size() and would read past the end of
  // expected if the library's table were longer.
  ASSERT_EQ(exports.size(), std::size(expected));
  for (std::size_t i = 0; i < exports.size(); ++i) {
    EXPECT_STREQ(exports[i].name, expected[i].name);
    EXPECT_EQ(exports[i].ordinal, expected[i].ordinal) << expected[i].name;
    EXPECT_EQ(exports[i].address, expected[i].address) << expected[i].name;
  }
}

}  // namespace
