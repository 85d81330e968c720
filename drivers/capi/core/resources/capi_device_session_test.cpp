// A CAPI application's session with "\\.\CAPI201" on the booted default
// machine, whose CAPI driver serves the Plug and Play ISA board: a program
// through the Win32 file calls, and a kernel client through the device
// object with the internal put and get and with WRITE and a 2,100-byte READ.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapter_boot_support.h"
#include "capi/capi_device.h"
#include "capi/capi_message.h"
#include "nt/ex.h"
#include "testsupport/capi_client.h"
#include "testsupport/capi_kernel_client.h"
#include "testsupport/client_program.h"
#include "testsupport/row_name.h"

namespace {

using testsupport::CapiKernelClient;
using testsupport::ListenReq;
using testsupport::Word;

// Accepted limits: two logical connections, seven data blocks and 2048 data bytes, the last being
// the largest length REGISTER takes.
constexpr CapiRegisterParams kGoodLimits{3072, 2, 7, 2048};
constexpr DWORD kProgramReadLength = 2070;
constexpr ULONG kKernelReadLength = 2100;
constexpr DWORD kWaitMilliseconds = 5000;

// Each test gets a freshly booted machine, which is why the first application registered in a test
// can be expected to have ApplID 1. Programs and kernel clients are locals of the test body, so
// they are destroyed before TearDown checks the shutdown.
class CapiSessionTest : public boottest::AdapterBootTest {
 protected:
  void SetUp() override {
    AdapterBootTest::SetUp();
    const std::string config = std::string(SORVANT_CONFIG_DIR) + "/default.reg";
    // The configuration is loaded before the service boots from it. A failed assertion here skips
    // the test body, but TearDown still runs.
    const registry::LoadResult loaded = machine::LoadMachineConfiguration(config);
    ASSERT_TRUE(loaded.ok) << config << ":" << loaded.line << ": " << loaded.message;
    ASSERT_EQ(BootCapiService(), machine::StartOutcome::Started)
        << "status 0x" << std::hex << status << " log: " << ::testing::PrintToString(boottest::LoggedTexts());
  }
  void TearDown() override {
    ExpectShutdownClean();
    AdapterBootTest::TearDown();
  }
};

// A program of its own that opens the CAPI device for overlapped I/O, as
// the CAPI library does; its buffers come from its heap.
class CapiProgram {
 public:
  // A READ in flight and the buffer it reads into.
  struct Read {
    // The system writes to this structure while the READ pends, so it must keep its address.
    // StartRead therefore hands out a unique_ptr, and the caller holds it until the READ has
    // finished.
    OVERLAPPED overlapped{};
    BYTE* buffer = nullptr;
  };

  CapiProgram() : program_("capiprogram") {}
  ~CapiProgram() {
    // Runs before program_ is destroyed, since a destructor's body comes before its members. The
    // events belong to the program and not to Read, so a Read can be dropped without losing its
    // handle.
    for (HANDLE event : events_) CloseHandle(event);
  }
  CapiProgram(const CapiProgram&) = delete;
  CapiProgram& operator=(const CapiProgram&) = delete;

  static HANDLE Open() {
    // FILE_FLAG_OVERLAPPED lets a READ on an empty queue return ERROR_IO_PENDING instead of
    // blocking the thread that must later release or cancel it. A failed open is reported, but the
    // test goes on with the invalid handle.
    HANDLE device = CreateFileA("\\\\.\\CAPI201", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(device, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    return device;
  }

  BYTE* Allocate(std::size_t bytes, BYTE fill = 0) {
    BYTE* buffer = program_.Allocate<BYTE>(bytes);
    // A caller that passes a fill value can tell afterwards which output bytes were never written.
    std::memset(buffer, fill, bytes);
    return buffer;
  }

  // Each call answers its last error, ERROR_SUCCESS when it succeeded.
  DWORD Control(HANDLE device, DWORD code, const void* input, DWORD inputLength, BYTE* output, DWORD outputLength,
                DWORD* returned) {
    // Input is copied into the program's own heap; with length 0 the device gets a null pointer,
    // whatever `input` was.
    BYTE* in = inputLength != 0 ? Allocate(inputLength) : nullptr;
    if (in != nullptr) std::memcpy(in, input, inputLength);
    return Outcome(DeviceIoControl(device, code, in, inputLength, output, outputLength, returned, nullptr));
  }

  DWORD Register(HANDLE device, CapiRegisterParams params) {
    DWORD returned = 0;
    return Control(device, IOCTL_CAPI_REGISTER, &params, sizeof params, nullptr, 0, &returned);
  }

  DWORD Release(HANDLE device) {
    DWORD returned = 0;
    return Control(device, IOCTL_CAPI_RELEASE, nullptr, 0, nullptr, 0, &returned);
  }

  DWORD Write(HANDLE device, const std::vector<UCHAR>& message, DWORD* written) {
    BYTE* buffer = Allocate(message.size());
    std::memcpy(buffer, message.data(), message.size());
    return Outcome(WriteFile(device, buffer, static_cast<DWORD>(message.size()), written, nullptr));
  }

  // Starts a 2,070-byte READ; `error` is ERROR_IO_PENDING while it pends.
  std::unique_ptr<Read> StartRead(HANDLE device, DWORD* error) {
    auto read = std::make_unique<Read>();
    read->buffer = Allocate(kProgramReadLength);
    // Manual reset and initially unsignalled: the wait in Finish does not use the signal up, so
    // finishing the same READ again would not hang.
    read->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    events_.push_back(read->overlapped.hEvent);
    DWORD bytes = 0;
    *error = Outcome(ReadFile(device, read->buffer, kProgramReadLength, &bytes, &read->overlapped));
    return read;
  }

  // The READ's last error and byte count, waiting at most 5 s for it.
  static DWORD Finish(HANDLE device, Read& read, DWORD* bytes) {
    *bytes = 0;
    // Any wait result other than a signalled event is reported as WAIT_TIMEOUT with 0 bytes. The
    // READ may then still be in flight.
    if (WaitForSingleObject(read.overlapped.hEvent, kWaitMilliseconds) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    // FALSE means no second wait, because the event has already been signalled by this point.
    return Outcome(GetOverlappedResult(device, &read.overlapped, bytes, FALSE));
  }

  // The next message, whether the READ pends or not.
  std::vector<BYTE> ReadMessage(HANDLE device) {
    DWORD error = 0;
    std::unique_ptr<Read> read = StartRead(device, &error);
    DWORD bytes = 0;
    // A READ that succeeds at once also goes through Finish, which takes its byte count from the
    // OVERLAPPED. Any other error skips Finish, fails the expectation below and yields an empty
    // message.
    if (error == ERROR_IO_PENDING || error == ERROR_SUCCESS) error = Finish(device, *read, &bytes);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << "READ";
    return std::vector<BYTE>(read->buffer, read->buffer + bytes);
  }

 private:
  // Callers pass the Win32 call itself as the argument, so nothing runs between it and
  // GetLastError that could overwrite the error.
  static DWORD Outcome(BOOL result) { return result ? ERROR_SUCCESS : GetLastError(); }

  testsupport::ClientProgram program_;
  std::vector<HANDLE> events_;
};

// Non-paged pool for a kernel client's messages and read buffers.
class PoolBuffer {
 public:
  explicit PoolBuffer(std::size_t bytes)
      : bytes_(static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, bytes, kTag))), length_(bytes) {
    std::memset(bytes_, 0, bytes);
  }
  // The sizing constructor allocates and zeroes the block first, then the content is copied over
  // it; Length is the exact message size.
  explicit PoolBuffer(const std::vector<UCHAR>& content) : PoolBuffer(content.size()) {
    std::memcpy(bytes_, content.data(), content.size());
  }
  ~PoolBuffer() { ExFreePoolWithTag(bytes_, kTag); }
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;

  UCHAR* Bytes() const { return bytes_; }
  ULONG Length() const { return static_cast<ULONG>(length_); }

 private:
  // Used for both allocation and release, since ExFreePoolWithTag expects the tag the block was
  // allocated with.
  static constexpr ULONG kTag = 0x73736553;  // "Sess"
  UCHAR* bytes_;
  std::size_t length_;
};

// Send's FALSE argument goes with the codes a program can also issue; the internal put and get
// pass TRUE.
NTSTATUS KernelRegister(CapiKernelClient& client, CapiRegisterParams params) {
  ULONG_PTR information = 0;
  return client.Send(IOCTL_CAPI_REGISTER, &params, sizeof params, nullptr, 0, FALSE, &information);
}

// The internal put of a message in the pool.
NTSTATUS KernelPut(CapiKernelClient& client, const PoolBuffer& message, ULONG_PTR* information) {
  // The second pointer is for data. It stays null because the messages put here are LISTEN_REQs,
  // which carry none.
  CapiKernelMessage put{message.Bytes(), nullptr};
  return client.Send(IOCTL_CAPI_PUT_MESSAGE_INTERNAL, &put, sizeof put, nullptr, 0, TRUE, information);
}

NTSTATUS KernelRelease(CapiKernelClient& client) {
  ULONG_PTR information = 0;
  return client.Send(IOCTL_CAPI_RELEASE, nullptr, 0, nullptr, 0, FALSE, &information);
}

// The internal get of the next message: a copy of the message it points to.
std::vector<UCHAR> KernelGet(CapiKernelClient& client) {
  // The request has no output buffer: the driver answers by filling in this structure, which was
  // passed as input. It starts with null pointers, so a pointer found afterwards came from the
  // driver.
  CapiKernelMessage get{};
  // Preset to a value the request should not return, so the check for 0 proves that it was
  // written.
  ULONG_PTR information = 99;
  EXPECT_EQ(client.Send(IOCTL_CAPI_GET_MESSAGE_INTERNAL, &get, sizeof get, nullptr, 0, TRUE, &information),
            STATUS_SUCCESS);
  EXPECT_EQ(information, 0u);
  EXPECT_EQ(get.data, nullptr) << "a data pointer without DATA_B3_IND";
  // An empty result makes ExpectListenConf stop at its size check instead of reading through a
  // null pointer.
  if (get.message == nullptr) return {};
  const auto* message = static_cast<const UCHAR*>(get.message);
  // The size comes from the message's own length word, because the internal get reports 0 bytes in
  // `information`.
  return std::vector<UCHAR>(message, message + Word(message, CAPI_MSG_LENGTH));
}

// LISTEN_CONF of controller 1 with info 0 for the application and number.
void ExpectListenConf(const std::vector<UCHAR>& message, USHORT applId, USHORT number) {
  // Checked first and fatally, since the reads below reach up to the word at offset 12, which ends
  // at byte 14. The assertion leaves only this helper; the calling test continues.
  ASSERT_EQ(message.size(), 14u);
  EXPECT_EQ(Word(message.data(), CAPI_MSG_LENGTH), 14);
  EXPECT_EQ(Word(message.data(), CAPI_MSG_APPL_ID), applId);
  EXPECT_EQ(Word(message.data(), CAPI_MSG_COMMAND), CAPI_LISTEN_CONF);
  EXPECT_EQ(Word(message.data(), CAPI_MSG_NUMBER), number);
  // The controller is a 32-bit value read as two words, low word first: 1 at offset 8 and 0 at
  // offset 10 give 1 | 0 << 16, which is 1.
  EXPECT_EQ(Word(message.data(), 8) | Word(message.data(), 10) << 16, 1) << "controller";
  EXPECT_EQ(Word(message.data(), 12), 0) << "info";
}

// REGISTER limits: what a program and a kernel client are told for each.
struct LimitCase {
  const char* label;
  CapiRegisterParams params;
  NTSTATUS status;
  DWORD error;  // the program's last error
};
// GoogleTest picks this up for failure messages and prints the label in place of the raw bytes of
// the row.
void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.label; }

class RegisterLimitsTest : public CapiSessionTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RegisterLimitsTest, ProgramAndKernelClientGetTheLimitsAnswer) {
  const LimitCase& c = GetParam();
  {
    CapiProgram program;
    HANDLE device = CapiProgram::Open();
    EXPECT_EQ(program.Register(device, c.params), c.error);
    if (c.error != ERROR_SUCCESS) {
      // No application came of it: a READ finds none, and the file still registers.
      DWORD error = 0;
      // The READ is expected to fail at once, so nothing is left in flight and the returned Read
      // can be dropped here.
      program.StartRead(device, &error);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
      EXPECT_EQ(program.Register(device, kGoodLimits), static_cast<DWORD>(ERROR_SUCCESS));
    }
    // Closing the handle ends whatever registration the program holds, before the kernel client
    // registers with the same limits.
    CloseHandle(device);
  }
  CapiKernelClient client;
  EXPECT_EQ(static_cast<ULONG>(KernelRegister(client, c.params)), static_cast<ULONG>(c.status));
}

// Each failing row changes one value of kGoodLimits, so its answer can be traced to that value.
// The status is what the kernel client sees, and the error is the Win32 form of it that the
// program gets.
INSTANTIATE_TEST_SUITE_P(
    Limits, RegisterLimitsTest,
    ::testing::Values(
        // Info 0x1005.
        LimitCase{"NoLogicalConnection", {3072, 0, 7, 2048}, STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        // Info 0x1002 on either side of 128 to 2048.
        LimitCase{"DataLengthBelow128", {3072, 2, 7, 127}, STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        LimitCase{"DataLengthAbove2048", {3072, 2, 7, 2049}, STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        // Info 0x1004.
        LimitCase{"NoDataBlocks", {3072, 2, 0, 2048}, STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        LimitCase{"SmallestDataLength", {3072, 1, 1, 128}, STATUS_SUCCESS, ERROR_SUCCESS},
        LimitCase{"LargestDataLength", {3072, 2, 7, 2048}, STATUS_SUCCESS, ERROR_SUCCESS}),
    testsupport::NameFrom(&LimitCase::label));

// An absent controller means the request carries no input at all, which differs from asking for
// controller 0. The output length serves both as the buffer size and as the byte count expected on
// success.
struct InformationCase {
  const char* label;
  ULONG code;
  std::optional<USHORT> controller;  // GET_PROFILE's input
  ULONG outputLength;
  NTSTATUS status;
  DWORD error;
};

const InformationCase kInformationCases[] = {
    {"Version", IOCTL_CAPI_GET_VERSION, std::nullopt, 8, STATUS_SUCCESS, ERROR_SUCCESS},
    {"Manufacturer", IOCTL_CAPI_GET_MANUFACTURER, std::nullopt, 64, STATUS_SUCCESS, ERROR_SUCCESS},
    {"SerialNumber", IOCTL_CAPI_GET_SERIAL_NUMBER, std::nullopt, 8, STATUS_SUCCESS, ERROR_SUCCESS},
    {"ProfileOfController0", IOCTL_CAPI_GET_PROFILE, 0, 64, STATUS_SUCCESS, ERROR_SUCCESS},
    {"ProfileOfController1", IOCTL_CAPI_GET_PROFILE, 1, 64, STATUS_SUCCESS, ERROR_SUCCESS},
    // Info 0x2002.
    {"ProfileOfController2", IOCTL_CAPI_GET_PROFILE, 2, 64, STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
};

// A program and a kernel client ask the same and get the same: the status
// as each side reports it, the whole output counted on success and nothing
// on failure. What the answers hold is the CAPI layer's, checked there and
// at the end of the path through capi2032.
TEST_F(CapiSessionTest, ProgramAndKernelClientGetTheSameInformation) {
  CapiProgram program;
  HANDLE device = CapiProgram::Open();
  // Both clients stay registered for the whole loop, so each question is put to two live
  // applications side by side.
  ASSERT_EQ(program.Register(device, kGoodLimits), static_cast<DWORD>(ERROR_SUCCESS));
  CapiKernelClient client;
  ASSERT_EQ(KernelRegister(client, kGoodLimits), STATUS_SUCCESS);
  for (const InformationCase& c : kInformationCases) {
    SCOPED_TRACE(c.label);
    USHORT controller = c.controller.value_or(0);
    // Two bytes for GET_PROFILE and 0 for the rest; with 0 the value in `controller` is not part
    // of the request.
    const ULONG inputLength = c.controller ? sizeof controller : 0;
    // Both outputs start as 0xEE. Comparing them cannot reveal an answer that wrote nothing, as
    // the two fills would match, so a separate check rejects a buffer that is still all 0xEE.
    BYTE* programOutput = program.Allocate(c.outputLength, 0xEE);
    // Starts at 99 so that the 0 expected after a failure has to be stored by the call.
    DWORD returned = 99;
    EXPECT_EQ(program.Control(device, c.code, &controller, inputLength, programOutput, c.outputLength, &returned),
              c.error);
    EXPECT_EQ(returned, c.error == ERROR_SUCCESS ? c.outputLength : 0u);

    std::vector<BYTE> kernelOutput(c.outputLength, 0xEE);
    ULONG_PTR information = 99;
    EXPECT_EQ(static_cast<ULONG>(client.Send(c.code, &controller, inputLength, kernelOutput.data(), c.outputLength,
                                             FALSE, &information)),
              static_cast<ULONG>(c.status));
    EXPECT_EQ(information, NT_SUCCESS(c.status) ? c.outputLength : 0u);
    if (NT_SUCCESS(c.status)) {
      EXPECT_EQ(std::vector<BYTE>(programOutput, programOutput + c.outputLength), kernelOutput);
      EXPECT_NE(kernelOutput, std::vector<BYTE>(c.outputLength, 0xEE)) << "nothing was written";
    }
  }
  CloseHandle(device);
}

TEST_F(CapiSessionTest, ProgramWritesListenReqAndReadsListenConf) {
  CapiProgram program;
  HANDLE device = CapiProgram::Open();
  ASSERT_EQ(program.Register(device, kGoodLimits), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD written = 0;
  const std::vector<UCHAR> listen = ListenReq(7);
  ASSERT_EQ(program.Write(device, listen, &written), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(written, listen.size());
  // The confirmation carries ApplID 1, the first one given, and repeats message number 7 from the
  // request, which ties it to this write.
  ExpectListenConf(program.ReadMessage(device), 1, 7);
  CloseHandle(device);
}

TEST_F(CapiSessionTest, ProgramReadOnEmptyQueuePendsUntilReleaseOrCancelIo) {
  CapiProgram program;
  HANDLE device = CapiProgram::Open();
  ASSERT_EQ(program.Register(device, kGoodLimits), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD error = 0;
  std::unique_ptr<CapiProgram::Read> released = program.StartRead(device, &error);
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_IO_PENDING)) << "READ on an empty queue";
  // This macro looks at the status in the OVERLAPPED, so it confirms the pending state without
  // waiting.
  EXPECT_FALSE(HasOverlappedIoCompleted(&released->overlapped));
  // The release is sent on the same handle while the READ is still pending there, and it is what
  // completes the READ.
  ASSERT_EQ(program.Release(device), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD bytes = 99;
  EXPECT_EQ(CapiProgram::Finish(device, *released, &bytes), static_cast<DWORD>(ERROR_GEN_FAILURE));
  // Internal holds the NTSTATUS behind the last error, so both forms are checked:
  // STATUS_UNSUCCESSFUL here, seen by the program as ERROR_GEN_FAILURE.
  EXPECT_EQ(static_cast<NTSTATUS>(released->overlapped.Internal), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(bytes, 0u);

  // A release ends the application but not the open file, so the same handle can register once
  // more.
  ASSERT_EQ(program.Register(device, kGoodLimits), static_cast<DWORD>(ERROR_SUCCESS)) << "registers again";
  std::unique_ptr<CapiProgram::Read> cancelled = program.StartRead(device, &error);
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_IO_PENDING));
  // CancelIo reaches only requests issued by the calling thread, so it has to be called from the
  // thread that started the READ.
  ASSERT_TRUE(CancelIo(device)) << GetLastError();
  EXPECT_EQ(CapiProgram::Finish(device, *cancelled, &bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(static_cast<NTSTATUS>(cancelled->overlapped.Internal), STATUS_CANCELLED);
  CloseHandle(device);
}

TEST_F(CapiSessionTest, ProgramClosingItsHandleReleasesTheApplication) {
  CapiProgram program;
  HANDLE first = CapiProgram::Open();
  HANDLE second = CapiProgram::Open();
  ASSERT_EQ(program.Register(first, kGoodLimits), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(program.Register(second, kGoodLimits), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD written = 0;
  ASSERT_EQ(program.Write(second, ListenReq(2), &written), static_cast<DWORD>(ERROR_SUCCESS));
  // ApplID 2 for the second handle shows that the first one holds 1, which the rest of the test
  // depends on.
  ExpectListenConf(program.ReadMessage(second), 2, 2);
  // The first handle is closed without a release, while the second stays registered and keeps
  // ApplID 2 in use.
  ASSERT_TRUE(CloseHandle(first));
  // The first ApplID is free again, and the lowest free one is given.
  HANDLE third = CapiProgram::Open();
  ASSERT_EQ(program.Register(third, kGoodLimits), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(program.Write(third, ListenReq(3), &written), static_cast<DWORD>(ERROR_SUCCESS));
  ExpectListenConf(program.ReadMessage(third), 1, 3);
  CloseHandle(second);
  CloseHandle(third);
}

TEST_F(CapiSessionTest, KernelClientPutsAndGetsByInternalRequestsAndByWriteAndRead) {
  CapiKernelClient client;
  ASSERT_EQ(KernelRegister(client, kGoodLimits), STATUS_SUCCESS);
  PoolBuffer listen(ListenReq(11));
  ULONG_PTR information = 0;
  ASSERT_EQ(KernelPut(client, listen, &information), STATUS_SUCCESS);
  // A put reports the full message length, unlike the internal get, which reports 0.
  EXPECT_EQ(information, listen.Length());
  EXPECT_EQ(Word(listen.Bytes(), CAPI_MSG_APPL_ID), 1) << "the put sets the ApplID in the message";
  ExpectListenConf(KernelGet(client), 1, 11);

  PoolBuffer write(ListenReq(12));
  // WRITE and READ work on the registration made above; this client does not register again to
  // change from the internal requests.
  ASSERT_EQ(client.Transfer(IRP_MJ_WRITE, write.Bytes(), write.Length(), &information), STATUS_SUCCESS);
  EXPECT_EQ(information, write.Length());
  PoolBuffer read(kKernelReadLength);
  ASSERT_EQ(client.Transfer(IRP_MJ_READ, read.Bytes(), read.Length(), &information), STATUS_SUCCESS);
  // READ copies the message into the buffer and returns its length, so only that many of the 2,100
  // bytes are passed on.
  ExpectListenConf(std::vector<UCHAR>(read.Bytes(), read.Bytes() + information), 1, 12);
}

TEST_F(CapiSessionTest, KernelClientPendingGetEndsByReleaseAndPendingReadByCancel) {
  CapiKernelClient client;
  ASSERT_EQ(KernelRegister(client, kGoodLimits), STATUS_SUCCESS);
  // The pending request keeps pointing at this structure, so it must outlive the request.
  CapiKernelMessage get{};
  auto released = client.StartControl(IOCTL_CAPI_GET_MESSAGE_INTERNAL, &get, sizeof get, nullptr, 0, TRUE);
  ASSERT_EQ(released->status, STATUS_PENDING) << "get on an empty queue";
  // Sent as a second request by the same client while its get is still pending.
  ASSERT_EQ(KernelRelease(client), STATUS_SUCCESS);
  ULONG_PTR information = 99;
  EXPECT_EQ(CapiKernelClient::Finish(std::move(released), &information), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(information, 0u);
  // The get that ended with the release has delivered no message, so the pointer keeps its initial
  // null.
  EXPECT_EQ(get.message, nullptr);

  ASSERT_EQ(KernelRegister(client, kGoodLimits), STATUS_SUCCESS) << "registers again";
  PoolBuffer buffer(kKernelReadLength);
  auto cancelled = client.StartTransfer(IRP_MJ_READ, buffer.Bytes(), buffer.Length());
  ASSERT_EQ(cancelled->status, STATUS_PENDING) << "READ on an empty queue";
  // IoCancelIrp returns TRUE only when the IRP had a cancel routine to call. The request object is
  // kept until Finish takes it over, as the IRP is reached through it.
  EXPECT_TRUE(IoCancelIrp(cancelled->irp));
  EXPECT_EQ(CapiKernelClient::Finish(std::move(cancelled), &information), STATUS_CANCELLED);
  EXPECT_EQ(information, 0u);
}

TEST_F(CapiSessionTest, KernelClientClosingItsFileReleasesTheApplication) {
  CapiKernelClient first;
  CapiKernelClient second;
  ASSERT_EQ(KernelRegister(first, kGoodLimits), STATUS_SUCCESS);
  ASSERT_EQ(KernelRegister(second, kGoodLimits), STATUS_SUCCESS);
  ULONG_PTR information = 0;
  // The temporary pool block lasts until the put has returned and is then freed.
  ASSERT_EQ(KernelPut(second, PoolBuffer(ListenReq(2)), &information), STATUS_SUCCESS);
  ExpectListenConf(KernelGet(second), 2, 2);
  // Closes the file explicitly, because the destructor would run only at the end of the test, too
  // late for the third client to get the ApplID.
  first.Close();
  // The first ApplID is free again, and the lowest free one is given.
  CapiKernelClient third;
  ASSERT_EQ(KernelRegister(third, kGoodLimits), STATUS_SUCCESS);
  ASSERT_EQ(KernelPut(third, PoolBuffer(ListenReq(3)), &information), STATUS_SUCCESS);
  ExpectListenConf(KernelGet(third), 1, 3);
}

}  // namespace
