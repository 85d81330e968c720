// The list of client drivers from a debug device double that has none.
#include <gtest/gtest.h>

#include <cstring>

#include "client/monitor_test_support.h"
#include "commands/interpreter.h"
#include "testsupport/counted_name.h"
#include "testsupport/scripted_driver.h"

namespace {

TEST(DriverListTest, WithNoClientDriverRegisteredTheRefreshSaysInvalidArgument) {
  testsupport::ScriptedDriver driver;
  // The link gives the scripted device the name that WyxDevice::Open uses, so the client code runs
  // unchanged against the double.
  UNICODE_STRING link = testsupport::CountedName(u"\\DosDevices\\WYX");
  UNICODE_STRING target = testsupport::CountedName(u"\\Device\\Scripted");
  ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
  int listRequests = 0;
  driver.On(IRP_MJ_DEVICE_CONTROL, [&listRequests](PDEVICE_OBJECT, PIRP irp) {
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    if (code != IOCTL_WYX_GET_LIST_OF_ALL_CLIENT_DRIVERS) return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0);
    ++listRequests;
    // A count of 0 with no entries after it answers both the count call and the call for the
    // entries.
    const ULONG none = 0;
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &none, sizeof none);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, sizeof none);
  });
  {
    // The inner block destroys the monitor, and with it the open device handle, before the link is
    // deleted.
    testsupport::ClientProgram program("WyxMon");
    debugmontest::ConsoleText console;
    debugmon::Monitor monitor(console.Sink());
    ASSERT_TRUE(monitor.device.Open());
    debugmon::Interpreter interpreter(monitor, nullptr);
    // An empty line asks for the driver list. With no drivers the list text is empty, so the
    // message is all that shows.
    EXPECT_EQ(interpreter.InterpretLine("", debugmon::CommandSource::Console), 1);
    EXPECT_EQ(console.Take(), "Invalid argument  GetListOfAllClientDrivers\r\n");
    EXPECT_EQ(listRequests, 2) << "the list is asked for its count, then for its entries";
  }
  IoDeleteSymbolicLink(&link);
}

}  // namespace
