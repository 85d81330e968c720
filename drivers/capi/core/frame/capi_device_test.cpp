// The CAPI device as its clients use it: a program through the native file
// API, and a kernel client through internal requests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cal_operations.h"
#include "capi/capi_device.h"
#include "capi/capi_message.h"
#include "capi_device_extension.h"
#include "capi_device_requests.h"
#include "frame_fixture.h"
#include "testsupport/bounded_wait.h"
#include "testsupport/capi_client.h"
#include "testsupport/capi_kernel_client.h"
#include "testsupport/row_name.h"

namespace {

using frametest::Configuration;
using frametest::Controller;
using frametest::DriverValues;
using testsupport::CapiClient;
using testsupport::CapiKernelClient;
using testsupport::CapiMessage;
using testsupport::ListenReq;
using testsupport::WaitFor;
using testsupport::Word;

// Limits that the layer accepts: two connections, seven blocks and blocks of 2048 bytes. The
// refused rows below vary the connections, the blocks or the block length.
constexpr CapiRegisterParams kGoodLimits{3072, 2, 7, 2048};
constexpr char16_t kLink[] = u"\\DosDevices\\CAPI201";

class CapiDeviceTest : public frametest::DriverTest {
 protected:
  // Each test starts with controller 1 loaded and started. The start is asserted, because without
  // a device the tests would have nothing to open.
  void SetUp() override {
    DriverTest::SetUp();
    Load(Configuration(DriverValues({"Ctrl1"}), {Controller("Ctrl1", 1, 0x1000)}));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
  }

  // What the CAPI layer of the device answers for `kind`: the device hands
  // it on as it is.
  std::vector<UCHAR> LayerInfo(USHORT controller, USHORT kind, ULONG length) {
    auto* extension = static_cast<CapiDeviceExtension*>(driver_->DeviceObject->DeviceExtension);
    // The layer is not told a length, so it gets room for the longest answer, 64 bytes, and the
    // result is cut to the wanted length afterwards.
    std::vector<UCHAR> answer(64);
    EXPECT_EQ(CAL_GetInfo(&extension->CalContext, controller, kind, answer.data()), 0);
    answer.resize(length);
    return answer;
  }
};

std::vector<UCHAR> Bytes(const UCHAR* data, ULONG length) { return {data, data + length}; }

struct LimitCase {
  const char* label;
  CapiRegisterParams params;
  NTSTATUS status;
};
// Lets a failing row print its label in place of its raw bytes.
void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.label; }

class RegisterLimitsTest : public CapiDeviceTest, public ::testing::WithParamInterface<LimitCase> {};

// Shows a failed registration from three sides: its status, a READ refused for want of an
// application, and a second registration that succeeds.
TEST_P(RegisterLimitsTest, OutOfRangeLimitGivesItsStatusAndNoApplication) {
  CapiClient client("limits");
  HANDLE handle = nullptr;
  ASSERT_EQ(client.Open(kLink, &handle), STATUS_SUCCESS);
  EXPECT_EQ(static_cast<ULONG>(client.Register(handle, GetParam().params)), static_cast<ULONG>(GetParam().status));
  // No application: a READ is refused as for a file that never registered.
  UCHAR* buffer = client.Allocate(2070);
  IO_STATUS_BLOCK iosb{};
  EXPECT_EQ(NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, buffer, 2070, nullptr, nullptr), STATUS_INVALID_HANDLE);
  // This would give STATUS_UNSUCCESSFUL if the refused registration had left an ApplID in the
  // file.
  EXPECT_EQ(client.Register(handle, kGoodLimits), STATUS_SUCCESS) << "the file may still register";
  NtClose(handle);
}

// The statuses differ so that each row shows which limit was refused. A block of 2049 bytes is one
// more than the accepted 2048. The last row asks for 255 times 255, or 65025 blocks, where the
// good limits ask for 2 times 7, or 14.
INSTANTIATE_TEST_SUITE_P(
    Limits, RegisterLimitsTest,
    ::testing::Values(LimitCase{"NoConnections", {3072, 0, 7, 2048}, STATUS_NOT_SUPPORTED},
                      LimitCase{"BlockTooShort", {3072, 2, 7, 127}, STATUS_INVALID_PARAMETER},
                      LimitCase{"BlockTooLong", {3072, 2, 7, 2049}, STATUS_INVALID_PARAMETER},
                      LimitCase{"NoBlocks", {3072, 2, 0, 2048}, STATUS_BUFFER_TOO_SMALL},
                      LimitCase{"TooManyDescriptors", {3072, 255, 255, 2048}, STATUS_INSUFFICIENT_RESOURCES}),
    testsupport::NameFrom(&LimitCase::label));

// One file goes through a client's usual course: register, ask for information, send a LISTEN_REQ
// and read its confirmation.
TEST_F(CapiDeviceTest, ProgramRegistersAsksPutsAndGets) {
  CapiClient client("capitest");
  HANDLE handle = nullptr;
  ASSERT_EQ(client.Open(kLink, &handle), STATUS_SUCCESS);
  ASSERT_EQ(client.Register(handle, kGoodLimits), STATUS_SUCCESS);
  // The file already holds an ApplID, so the device refuses this without asking the layer.
  EXPECT_EQ(client.Register(handle, kGoodLimits), STATUS_UNSUCCESSFUL) << "one application per file";

  UCHAR* output = nullptr;
  ULONG_PTR information = 0;
  ASSERT_EQ(client.Control(handle, IOCTL_CAPI_GET_VERSION, nullptr, 0, 8, &output, &information), STATUS_SUCCESS);
  EXPECT_EQ(information, 8u);
  // Compared with the layer's own answer and not with fixed bytes, so the test checks the handing
  // on and not the contents.
  EXPECT_EQ(Bytes(output, 8), LayerInfo(0, CAL_INFO_VERSION, 8));
  ASSERT_EQ(client.Control(handle, IOCTL_CAPI_GET_MANUFACTURER, nullptr, 0, 64, &output, &information), STATUS_SUCCESS);
  EXPECT_EQ(information, 64u);
  EXPECT_EQ(Bytes(output, 64), LayerInfo(0, CAL_INFO_MANUFACTURER, 64));
  ASSERT_EQ(client.Control(handle, IOCTL_CAPI_GET_SERIAL_NUMBER, nullptr, 0, 8, &output, &information),
            STATUS_SUCCESS);
  EXPECT_EQ(information, 8u);
  EXPECT_EQ(Bytes(output, 8), LayerInfo(0, CAL_INFO_SERIAL_NUMBER, 8));
  // The controller number is the request's input and comes back overwritten by the profile, which
  // is why each number is compared with its own answer.
  for (USHORT controller : {0, 1}) {
    ASSERT_EQ(client.Control(handle, IOCTL_CAPI_GET_PROFILE, &controller, 2, 64, &output, &information),
              STATUS_SUCCESS)
        << "controller " << controller;
    EXPECT_EQ(information, 64u);
    EXPECT_EQ(Bytes(output, 64), LayerInfo(controller, CAL_INFO_PROFILE, 64)) << "controller " << controller;
  }
  // Only controller 1 is loaded, so 2 gets past the length checks and is refused by the layer. No
  // bytes are reported then.
  const USHORT two = 2;
  EXPECT_EQ(client.Control(handle, IOCTL_CAPI_GET_PROFILE, &two, 2, 64, &output, &information), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(information, 0u);

  const std::vector<UCHAR> listen = ListenReq(7);
  ASSERT_EQ(client.Write(handle, listen, &information), STATUS_SUCCESS);
  EXPECT_EQ(information, listen.size());
  UCHAR* buffer = client.Allocate(2070);
  IO_STATUS_BLOCK iosb{};
  // The confirmation is already queued when the write returns, so the read finds it and does not
  // pend; hence no event is needed.
  ASSERT_EQ(NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, buffer, 2070, nullptr, nullptr), STATUS_SUCCESS);
  // The 14 bytes are the 8-byte header, 4 bytes of controller and 2 bytes of info, which puts the
  // info at offset 12.
  EXPECT_EQ(iosb.Information, 14u);
  EXPECT_EQ(Word(buffer, CAPI_MSG_COMMAND), CAPI_LISTEN_CONF);
  EXPECT_EQ(Word(buffer, CAPI_MSG_NUMBER), 7);
  EXPECT_EQ(Word(buffer, 12), 0) << "info of the confirmation";
  NtClose(handle);
}

// Each request here is too short in one way. The checks cover the status, the reported length and
// that the buffers were left as they were.
TEST_F(CapiDeviceTest, ShortBuffersAreRefusedBeforeAnythingIsTouched) {
  CapiClient client("short");
  HANDLE handle = nullptr;
  ASSERT_EQ(client.Open(kLink, &handle), STATUS_SUCCESS);
  UCHAR* output = nullptr;
  ULONG_PTR information = 0;
  // Four bytes are half of the four words a registration needs. The full one after it succeeds, so
  // the short one has registered nothing.
  EXPECT_EQ(client.Control(handle, IOCTL_CAPI_REGISTER, &kGoodLimits, 4, 0, &output, &information),
            STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(client.Register(handle, kGoodLimits), STATUS_SUCCESS);
  // The first four rows offer an output one byte too short. The last has room for the whole
  // profile but only one byte of the two-byte controller number.
  const struct {
    ULONG code;
    ULONG inputLength;
    ULONG outputLength;
  } cases[] = {{IOCTL_CAPI_GET_MANUFACTURER, 0, 63}, {IOCTL_CAPI_GET_VERSION, 0, 7},
               {IOCTL_CAPI_GET_SERIAL_NUMBER, 0, 7}, {IOCTL_CAPI_GET_PROFILE, 2, 63}, {IOCTL_CAPI_GET_PROFILE, 1, 64}};
  const USHORT controller = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(client.Control(handle, c.code, &controller, c.inputLength, c.outputLength, &output, &information),
              STATUS_BUFFER_TOO_SMALL)
        << std::hex << c.code << " input " << c.inputLength << " output " << c.outputLength;
    EXPECT_EQ(information, 0u);
    // Allocate hands out zeroed memory, so a byte other than 0 would have been written by the
    // request.
    for (ULONG i = 0; i < c.outputLength; ++i) ASSERT_EQ(output[i], 0) << "output byte " << i << " written";
  }
  // A LISTEN_REQ that claims more bytes than were written.
  std::vector<UCHAR> listen = ListenReq(1);
  // The length word still says 26 while 20 bytes are sent. The 0x55 in the low byte of the ApplID
  // serves as a mark: a write that got as far as setting the ApplID would replace it with 1.
  listen.resize(20);
  listen[2] = 0x55;
  // The write is made directly and not through the client's Write, which would keep its copy to
  // itself, so that the mark can be looked at afterwards.
  UCHAR* buffer = client.Allocate(listen.size());
  std::memcpy(buffer, listen.data(), listen.size());
  IO_STATUS_BLOCK iosb{};
  EXPECT_EQ(NtWriteFile(handle, nullptr, nullptr, nullptr, &iosb, buffer, 20, nullptr, nullptr), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(iosb.Information, 0u);
  EXPECT_EQ(buffer[2], 0x55) << "the ApplID was overwritten in a refused WRITE";
  // A DATA_B3_REQ whose data are not all there.
  std::vector<UCHAR> data = CapiMessage(0, CAPI_DATA_B3_REQ, 2, std::vector<UCHAR>(14, 0));
  // The message announces 100 bytes of data, but only 50 follow its 22 bytes. Its own length word
  // is satisfied, so only the count of the data can refuse it.
  data[CAPI_DATA_B3_DATA_LENGTH] = 100;
  data.resize(22 + 50);
  // A start value other than 0 shows that the count below came from the request.
  ULONG_PTR written = 99;
  EXPECT_EQ(client.Write(handle, data, &written), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(written, 0u);
  NtClose(handle);
}

TEST_F(CapiDeviceTest, UnknownCodesAndCapi11CommandsAreInvalidParameters) {
  CapiClient client("codes");
  HANDLE handle = nullptr;
  ASSERT_EQ(client.Open(kLink, &handle), STATUS_SUCCESS);
  ASSERT_EQ(client.Register(handle, kGoodLimits), STATUS_SUCCESS);
  UCHAR* output = nullptr;
  ULONG_PTR information = 0;
  // The code is a valid one, but only for internal requests; a program that sends it through the
  // ordinary path is refused.
  EXPECT_EQ(client.Control(handle, IOCTL_CAPI_PUT_MESSAGE_INTERNAL, nullptr, 0, 0, &output, &information),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(client.Control(handle, 0x80012024, nullptr, 0, 0, &output, &information), STATUS_INVALID_PARAMETER);
  // The message is complete at 22 bytes, so the device's length check lets it through and the
  // refusal comes from the layer, by its command word.
  EXPECT_EQ(client.Write(handle, CapiMessage(0, 0x0086, 1, std::vector<UCHAR>(14, 0)), &information),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(information, 0u);
  NtClose(handle);
}

// The file's ApplID is 0 here, and the layer's answer for an unknown application arrives as
// STATUS_INVALID_HANDLE.
TEST_F(CapiDeviceTest, ReleaseWithoutApplicationIsInvalidHandle) {
  CapiClient client("release");
  HANDLE handle = nullptr;
  ASSERT_EQ(client.Open(kLink, &handle), STATUS_SUCCESS);
  UCHAR* output = nullptr;
  ULONG_PTR information = 0;
  EXPECT_EQ(client.Control(handle, IOCTL_CAPI_RELEASE, nullptr, 0, 0, &output, &information), STATUS_INVALID_HANDLE);
  NtClose(handle);
}

// Runs through three ways in which an application or its read can end: release, cancel and close.
// The same file is used for the first two, which also shows that it can be registered again.
TEST_F(CapiDeviceTest, PendingReadEndsByReleaseOrCancelAndCloseReleases) {
  CapiClient client("pending");
  HANDLE handle = nullptr;
  ASSERT_EQ(client.Open(kLink, &handle), STATUS_SUCCESS);
  ASSERT_EQ(client.Register(handle, kGoodLimits), STATUS_SUCCESS);
  UCHAR* buffer = client.Allocate(2070);
  HANDLE event = client.CreateEvent();
  IO_STATUS_BLOCK iosb{};
  // Nothing has been sent yet, so the queue is empty and the read pends. The status block and the
  // buffer must stay valid until the event is set.
  ASSERT_EQ(NtReadFile(handle, event, nullptr, nullptr, &iosb, buffer, 2070, nullptr, nullptr), STATUS_PENDING);
  UCHAR* output = nullptr;
  ULONG_PTR information = 0;
  ASSERT_EQ(client.Control(handle, IOCTL_CAPI_RELEASE, nullptr, 0, 0, &output, &information), STATUS_SUCCESS);
  // The status block is filled in when the request completes, so the event has to be waited for
  // before it is read.
  ASSERT_TRUE(WaitFor(client.EventOf(event))) << "RELEASE left the read pending";
  EXPECT_EQ(iosb.Status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(iosb.Information, 0u);

  // Release has cleared the file's context; had it kept the old ApplID, this would be refused as a
  // second registration.
  ASSERT_EQ(client.Register(handle, kGoodLimits), STATUS_SUCCESS) << "a released file registers again";
  HANDLE second = client.CreateEvent();
  IO_STATUS_BLOCK cancelled{};
  ASSERT_EQ(NtReadFile(handle, second, nullptr, nullptr, &cancelled, buffer, 2070, nullptr, nullptr), STATUS_PENDING);
  IO_STATUS_BLOCK cancelIosb{};
  // Cancelling ends the read alone: its status is STATUS_CANCELLED, where release gave
  // STATUS_UNSUCCESSFUL, and the application stays registered until the close.
  ASSERT_EQ(NtCancelIoFile(handle, &cancelIosb), STATUS_SUCCESS);
  ASSERT_TRUE(WaitFor(client.EventOf(second)));
  EXPECT_EQ(cancelled.Status, STATUS_CANCELLED);

  NtClose(handle);
  // Close released the application: a new file gets the same ApplID 1
  // (the first free) and its LISTEN_CONF carries it.
  HANDLE again = nullptr;
  ASSERT_EQ(client.Open(kLink, &again), STATUS_SUCCESS);
  ASSERT_EQ(client.Register(again, kGoodLimits), STATUS_SUCCESS);
  ASSERT_EQ(client.Write(again, ListenReq(3), &information), STATUS_SUCCESS);
  IO_STATUS_BLOCK readIosb{};
  ASSERT_EQ(NtReadFile(again, nullptr, nullptr, nullptr, &readIosb, buffer, 2070, nullptr, nullptr), STATUS_SUCCESS);
  // If the close had left the application registered, 1 would be taken and the new file would have
  // got another number.
  EXPECT_EQ(Word(buffer, CAPI_MSG_APPL_ID), 1);
  NtClose(again);
}

// A confirmation of 14 bytes meets a buffer of 13. The read must fail without taking the message
// from the queue, or the client would lose it.
TEST_F(CapiDeviceTest, ReadTooSmallFailsAndKeepsTheMessage) {
  CapiClient client("small");
  HANDLE handle = nullptr;
  ASSERT_EQ(client.Open(kLink, &handle), STATUS_SUCCESS);
  ASSERT_EQ(client.Register(handle, kGoodLimits), STATUS_SUCCESS);
  ULONG_PTR information = 0;
  ASSERT_EQ(client.Write(handle, ListenReq(9), &information), STATUS_SUCCESS);
  UCHAR* small = client.Allocate(13);
  IO_STATUS_BLOCK iosb{};
  EXPECT_EQ(NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, small, 13, nullptr, nullptr),
            STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(iosb.Information, 0u);
  UCHAR* buffer = client.Allocate(2070);
  ASSERT_EQ(NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, buffer, 2070, nullptr, nullptr), STATUS_SUCCESS)
      << "the message must still be first in the queue";
  // The number 9 ties the confirmation to the request sent above, so this is the message that the
  // short read left behind.
  EXPECT_EQ(Word(buffer, CAPI_MSG_NUMBER), 9);
  NtClose(handle);
}

// The read comes first and the message later, the reverse of the other tests. The handle is
// asynchronous, so the write on the same file is not held up by the pending read.
TEST_F(CapiDeviceTest, PendingReadIsServedWhenTheMessageArrives) {
  CapiClient client("served");
  HANDLE reader = nullptr;
  ASSERT_EQ(client.Open(kLink, &reader), STATUS_SUCCESS);
  ASSERT_EQ(client.Register(reader, kGoodLimits), STATUS_SUCCESS);
  UCHAR* buffer = client.Allocate(2070);
  HANDLE event = client.CreateEvent();
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(NtReadFile(reader, event, nullptr, nullptr, &iosb, buffer, 2070, nullptr, nullptr), STATUS_PENDING);
  ULONG_PTR information = 0;
  ASSERT_EQ(client.Write(reader, ListenReq(5), &information), STATUS_SUCCESS);
  // The stack thread's poll completes the read.
  ASSERT_TRUE(WaitFor(client.EventOf(event)));
  EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
  // Completion from the queue of pending reads reports the same 14 bytes as a read that is served
  // at once.
  EXPECT_EQ(iosb.Information, 14u);
  EXPECT_EQ(Word(buffer, CAPI_MSG_COMMAND), CAPI_LISTEN_CONF);
  NtClose(reader);
}

// The same course as the program's, but with messages passed by pointer. TRUE marks the internal
// requests; registration and release go the ordinary way, because only that handler knows their
// codes.
TEST_F(CapiDeviceTest, KernelClientPutsAndGetsThroughInternalRequests) {
  CapiKernelClient client;
  CapiRegisterParams params = kGoodLimits;
  ULONG_PTR information = 0;
  ASSERT_EQ(client.Send(IOCTL_CAPI_REGISTER, &params, sizeof params, nullptr, 0, FALSE, &information), STATUS_SUCCESS);
  // Not const, since the device writes the ApplID straight into the client's own message.
  std::vector<UCHAR> listen = ListenReq(11);
  CapiKernelMessage put{listen.data(), nullptr};
  ASSERT_EQ(client.Send(IOCTL_CAPI_PUT_MESSAGE_INTERNAL, &put, sizeof put, nullptr, 0, TRUE, &information),
            STATUS_SUCCESS);
  EXPECT_EQ(information, listen.size());
  // Starts empty because get fills it in: the client receives a pointer to the message and
  // supplies no buffer of its own.
  CapiKernelMessage get{};
  ASSERT_EQ(client.Send(IOCTL_CAPI_GET_MESSAGE_INTERNAL, &get, sizeof get, nullptr, 0, TRUE, &information),
            STATUS_SUCCESS);
  ASSERT_NE(get.message, nullptr);
  // A LISTEN_CONF carries no data, so the second pointer stays null.
  EXPECT_EQ(get.data, nullptr);
  const auto* message = static_cast<const UCHAR*>(get.message);
  EXPECT_EQ(Word(message, CAPI_MSG_COMMAND), CAPI_LISTEN_CONF);
  EXPECT_EQ(Word(message, CAPI_MSG_NUMBER), 11);
  CapiKernelMessage tooShort{};
  EXPECT_EQ(client.Send(IOCTL_CAPI_GET_MESSAGE_INTERNAL, &tooShort, 4, nullptr, 0, TRUE, &information),
            STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(client.Send(IOCTL_CAPI_RELEASE, nullptr, 0, nullptr, 0, FALSE, &information), STATUS_SUCCESS);
  // The structure is still good and only the application is gone, so the refusal is that of an
  // ApplID of 0.
  EXPECT_EQ(client.Send(IOCTL_CAPI_PUT_MESSAGE_INTERNAL, &put, sizeof put, nullptr, 0, TRUE, &information),
            STATUS_INVALID_HANDLE);
}

// Looks at the layer's own table and not at a later registration: application 1 is there before
// the close and gone after it.
TEST_F(CapiDeviceTest, CloseReleasesTheApplication) {
  CapiClient client("close");
  HANDLE handle = nullptr;
  ASSERT_EQ(client.Open(kLink, &handle), STATUS_SUCCESS);
  ASSERT_EQ(client.Register(handle, kGoodLimits), STATUS_SUCCESS);
  // Without this check the test would also pass if the registration had never reached the table.
  ASSERT_NE(AppFind(1), nullptr);
  NtClose(handle);
  EXPECT_EQ(AppFind(1), nullptr);
}

TEST_F(CapiDeviceTest, UnloadHookReleasesOpenApplicationsAndDeinitialisesTheController) {
  // The platform unloads a driver only once its files are closed, so the
  // hook that the unload runs for each CAPI device is called here itself.
  CapiKernelClient kernel;
  CapiRegisterParams params = kGoodLimits;
  ULONG_PTR information = 0;
  // The kernel client keeps its application registered, so the hook has something to release.
  ASSERT_EQ(kernel.Send(IOCTL_CAPI_REGISTER, &params, sizeof params, nullptr, 0, FALSE, &information), STATUS_SUCCESS);
  ASSERT_NE(AppFind(1), nullptr);
  EXPECT_EQ(NtCapiUnloadHook(driver_->DeviceObject), 0);
  EXPECT_EQ(AppFind(1), nullptr) << "the hook left the application registered";
  // The count of exactly one shows that the hook reached the controller's de-initialisation and
  // did not run it twice.
  EXPECT_EQ(board_.calls["CAL_DeinitCardHardware"], 1);
}

}  // namespace
