/*
 * Checks how names resolve, collide, disappear and are listed, through client opens, the device
 * and link creation calls and ListNamespace. The fixture's scripted driver supplies one device,
 * \Device\Scripted, and one link to it, \DosDevices\Scripted, on which the expectations rest. A
 * table of names drives the open test, and the remaining tests change or list the namespace
 * directly.
 */
#include <gtest/gtest.h>

#include "ntctl/io_faults.h"
#include "ntctl/io_machine.h"
#include "testsupport/client_program.h"
#include "testsupport/counted_name.h"
#include "testsupport/row_name.h"
#include "testsupport/scripted_driver.h"

namespace {

using testsupport::CountedName;

class ObjectNamespaceTest : public ::testing::Test {
 protected:
  // A fault armed by a test that stops early would otherwise fail a creation call in the next
  // test.
  void TearDown() override { ntctl::ClearIoFaults(); }
  testsupport::ScriptedDriver driver;
};

// One row of the open test; what becomes the test's name and its printed form.
struct OpenCase {
  const char* what;
  const char16_t* name;
  NTSTATUS expected;
};
void PrintTo(const OpenCase& row, std::ostream* out) { *out << row.what; }

class ObjectNamespaceOpenTest : public ObjectNamespaceTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ObjectNamespaceOpenTest, ResolvesNamesWithoutRegardToCase) {
  testsupport::ClientProgram client("namer");
  HANDLE file = nullptr;
  EXPECT_EQ(client.Open(GetParam().name, true, &file), GetParam().expected);
  // file starts as null, so rows that expect a failure have nothing to close.
  if (file != nullptr) NtClose(file);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ObjectNamespaceOpenTest,
    ::testing::Values(OpenCase{"DeviceName", u"\\Device\\Scripted", STATUS_SUCCESS},
                      OpenCase{"DeviceNameInOtherCase", u"\\DEVICE\\scripted", STATUS_SUCCESS},
                      OpenCase{"DosDevicesLink", u"\\DosDevices\\Scripted", STATUS_SUCCESS},
                      OpenCase{"QuestionMarkLinkInCapitals", u"\\??\\SCRIPTED", STATUS_SUCCESS},
                      OpenCase{"MissingLink", u"\\DosDevices\\Missing", STATUS_OBJECT_NAME_NOT_FOUND},
                      OpenCase{"PathBelowADevice", u"\\Device\\Scripted\\sub", STATUS_OBJECT_PATH_NOT_FOUND},
                      OpenCase{"MissingDirectory", u"\\Nowhere\\Scripted", STATUS_OBJECT_PATH_NOT_FOUND},
                      OpenCase{"RelativeName", u"Scripted", STATUS_OBJECT_NAME_INVALID},
                      OpenCase{"EmptyLastComponent", u"\\Device\\", STATUS_OBJECT_NAME_INVALID}),
    testsupport::NameFrom(&OpenCase::what));

TEST_F(ObjectNamespaceTest, RejectsADeviceNameInUse) {
  // Differs from the driver's device only in case, so the collision shows that keys ignore case.
  UNICODE_STRING name = CountedName(u"\\Device\\SCRIPTED");
  PDEVICE_OBJECT device = nullptr;
  EXPECT_EQ(IoCreateDevice(driver.Driver(), 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
            STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(driver.Device()->NextDevice, nullptr) << "the refused device joined the driver's list";
}

TEST_F(ObjectNamespaceTest, RejectsALinkNameInUseAndForgetsADeletedOne) {
  // Differs from the existing link in both directory spelling and case, yet must reach the same
  // entry for the collision and for the delete.
  UNICODE_STRING link = CountedName(u"\\??\\scripted");
  UNICODE_STRING target = CountedName(u"\\Device\\Scripted");
  EXPECT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
  // The second delete proves that the first removed the entry rather than merely reporting
  // success.
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_OBJECT_NAME_NOT_FOUND);
  testsupport::ClientProgram client("namer");
  HANDLE file;
  EXPECT_EQ(client.Open(u"\\DosDevices\\Scripted", true, &file), STATUS_OBJECT_NAME_NOT_FOUND);
  UNICODE_STRING original = CountedName(u"\\DosDevices\\Scripted");
  EXPECT_EQ(IoCreateSymbolicLink(&original, &target), STATUS_SUCCESS);
}

TEST_F(ObjectNamespaceTest, ListsDevicesAndLinksAsCreated) {
  std::vector<ntctl::NamespaceEntry> names = ntctl::ListNamespace();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].Name, u"\\Device\\Scripted");
  EXPECT_EQ(names[0].Device, driver.Device());
  EXPECT_EQ(names[1].Name, u"\\DosDevices\\Scripted");
  EXPECT_EQ(names[1].Target, u"\\Device\\Scripted");
  EXPECT_EQ(names[1].Device, nullptr);
}

TEST_F(ObjectNamespaceTest, InjectedFaultsFailCreationOnce) {
  UNICODE_STRING name = CountedName(u"\\Device\\Second");
  PDEVICE_OBJECT device;
  ntctl::FailIoCall(ntctl::IoFault::CreateDevice);
  EXPECT_EQ(IoCreateDevice(driver.Driver(), 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
            STATUS_INSUFFICIENT_RESOURCES);
  // The same name succeeds now, so the fault fired once and the refused call left no entry behind.
  ASSERT_EQ(IoCreateDevice(driver.Driver(), 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
  UNICODE_STRING link = CountedName(u"\\DosDevices\\Second");
  // With a count of 2 the first creation passes and the second fails. The delete between them
  // frees the name, so the failure cannot be a collision, and it does not use up the count.
  ntctl::FailIoCall(ntctl::IoFault::CreateSymbolicLink, 2);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_INSUFFICIENT_RESOURCES) << "the second call fails";
  EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
}

}  // namespace
