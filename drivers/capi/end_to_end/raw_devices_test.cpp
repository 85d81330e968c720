// The raw B-channel devices and the counter device end to end: a
// conferencing client beside its B1 0x8003 connection, through the Win32
// calls of a program, the driver and the simulated board, with the B
// channel's tap on the network side.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capi/capi_message.h"
#include "chips/hscx.h"
#include "end_to_end_support.h"
#include "machine/simulated_world.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "ntctl/clock.h"
#include "ntctl/process.h"
#include "testsupport/machine/b3_stream.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"

namespace {

using testsupport::BootedMachine;
using testsupport::CapiBytes;
using testsupport::CapiMessage;
using testsupport::CapiWord;
using testsupport::PartyNumber;
using Caller = testsupport::CapiCaller;
using Bytes = std::vector<std::uint8_t>;
using endtoend::SECOND;

// Drives the driver's raw channel devices as a Win32 program would and compares what goes through
// them with what the tap on the simulated line sees. A test boots a machine, sets up a call where
// it needs one, enters the scope of a Client's process and opens a device there. Each Request
// holds one overlapped transfer, whose status is polled while RunUntil moves virtual time on.
// Buffers come from the heap of the process in scope, so a Request has to be made and destroyed in
// the same process's scope.
constexpr std::int64_t MILLISECOND = ntctl::kClockMillisecond;
constexpr const char* FAR_END = "500";
constexpr DWORD IOCTL_ZEZE_GET_MODE = 0x222448;
constexpr DWORD IOCTL_ZEZE_SET_MODE = 0x22244C;
constexpr DWORD IOCTL_UVPERF_GET_COUNTERS = 0x80002000;
constexpr DWORD MODE_TRANSPARENT = 70;
constexpr DWORD MODE_INVERTED = 6;
constexpr DWORD MODE_HDLC = 5;

// Index of a counter within one channel's group. B1's group comes first and B2's starts at
// COUNTERS_PER_CHANNEL, which is 9, so B2's WRITES_REFUSED is element 9 + 5 = 14. ReadCounters
// copies the driver's output into the array unconverted, so the order here has to stay that of the
// driver.
enum Counter : std::size_t {
  READ_DPC_RUNS,
  WRITE_DPC_RUNS,
  RECEIVE_DROPPED,
  TRANSMIT_WITHOUT_WRITE,
  READS_REFUSED,
  WRITES_REFUSED,
  RECEIVE_EVENTS,
  TRANSMIT_READY,
  TRANSMIT_ERRORS,
  COUNTERS_PER_CHANNEL
};
using Counters = std::array<DWORD, 2 * COUNTERS_PER_CHANNEL>;

// Yields configuration text for the machine's overrides, not a machine: the far end that
// CallFarEnd dials.
std::string Machine() { return testsupport::FarEndEntry(FAR_END, "hold answer-after 100"); }

// A call to the silent far end with the B protocols given; true once it is active.
bool CallFarEnd(Caller& caller, std::uint16_t b1, std::uint16_t b2) {
  // The request is built by hand because the tests need to choose the B protocols. The three empty
  // structs are the calling number and both subaddresses; the last four follow the B protocol.
  caller.Put(CapiMessage(CAPI_CONNECT_REQ)
                 .Dword(1)
                 .Word(Caller::CIP_SPEECH)
                 .Struct(PartyNumber(FAR_END))
                 .Empty(3)
                 .Struct(testsupport::BProtocol(b1, b2, 0))
                 .Empty(4));
  std::optional<CapiBytes> conf = caller.Next(CAPI_CONNECT_CONF);
  // The info word follows the 8-byte header and the 4-byte PLCI, hence offset 12; anything but 0
  // means that the request was refused.
  if (!conf || CapiWord(*conf, 12) != 0) return false;
  caller.plci = testsupport::CapiDword(*conf, 8);
  return caller.Until(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND).has_value();
}

// Values run from 1 to 253 and repeat after 253 bytes: seed 1 gives 2, 9, 16 and so on. Zero never
// occurs, so the 0x00 idle fill cannot pass for data, and different seeds keep one step's bytes
// apart from another's.
Bytes Pattern(std::size_t length, int seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 253 + 1);
  return bytes;
}

// Where `part` begins in `whole`, or none.
std::optional<std::size_t> Find(const Bytes& whole, const Bytes& part) {
  auto at = std::search(whole.begin(), whole.end(), part.begin(), part.end());
  if (at == whole.end()) return std::nullopt;
  return static_cast<std::size_t>(at - whole.begin());
}

// One overlapped read or write in the program's own memory.
class Request {
 public:
  // Allocates from the heap of the process in scope; the destructor frees from the current one
  // too, so both have to run in the same process's scope.
  explicit Request(DWORD length)
      : buffer_(static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, length))), length_(length) {}
  ~Request() { HeapFree(GetProcessHeap(), 0, buffer_); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // TRUE, or FALSE with the last error (ERROR_IO_PENDING while it runs).
  BOOL Write(HANDLE handle, const Bytes& bytes) {
    // `bytes` has to be exactly as long as the length given to the constructor: the copy goes by
    // its size, the write by length_.
    std::memcpy(buffer_, bytes.data(), bytes.size());
    return WriteFile(handle, buffer_, length_, nullptr, &overlapped_);
  }
  BOOL Read(HANDLE handle) { return ReadFile(handle, buffer_, length_, nullptr, &overlapped_); }
  // The system sets Internal to STATUS_PENDING when the request is issued and to the final status
  // at its end. A Request never issued still holds 0, so it counts as done with STATUS_SUCCESS.
  bool Done() const { return static_cast<NTSTATUS>(overlapped_.Internal) != STATUS_PENDING; }
  NTSTATUS Status() const { return static_cast<NTSTATUS>(overlapped_.Internal); }
  std::size_t Transferred() const { return overlapped_.InternalHigh; }
  Bytes Data() const { return Bytes(buffer_, buffer_ + Transferred()); }
  Bytes Buffer() const { return Bytes(buffer_, buffer_ + length_); }

 private:
  // The system writes the outcome here while the request runs, so the object must stay at its
  // address until then. Copying is deleted for that reason, and groups of requests are held
  // through unique_ptr.
  OVERLAPPED overlapped_{};
  std::uint8_t* buffer_;
  DWORD length_;
};

// A conferencing client: a program whose calls the test makes in its scope.
class Client {
 public:
  explicit Client(const char* name) : process_(ntctl::CreateProcess(name)) {}
  ~Client() { ntctl::EndProcess(process_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  PEPROCESS Process() const { return process_; }

 private:
  PEPROCESS process_;
};

HANDLE OpenDevice(const char* name) {
  // Without FILE_FLAG_OVERLAPPED a read or write would block its caller until completion, and the
  // test could not move virtual time on to let it complete.
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// A device control that the driver answers at once, with its buffers in
// the program's memory; the bytes returned, or none.
std::optional<DWORD> Control(HANDLE handle, DWORD code, const void* input, DWORD inputLength, void* output,
                             DWORD outputLength) {
  void* programInput = inputLength == 0 ? nullptr : HeapAlloc(GetProcessHeap(), 0, inputLength);
  void* programOutput = outputLength == 0 ? nullptr : HeapAlloc(GetProcessHeap(), 0, outputLength);
  if (inputLength != 0) std::memcpy(programInput, input, inputLength);
  OVERLAPPED overlapped{};
  DWORD returned = 0;
  const BOOL done = DeviceIoControl(handle, code, programInput, inputLength, programOutput, outputLength, &returned,
                                    &overlapped);
  // Saved before the HeapFree calls, which may change it, and restored afterwards so that a caller
  // can check why the control failed.
  const DWORD error = GetLastError();
  // On failure `output` keeps what the caller put there; GetMode relies on this.
  if (done && outputLength != 0) std::memcpy(output, programOutput, outputLength);
  HeapFree(GetProcessHeap(), 0, programInput);
  HeapFree(GetProcessHeap(), 0, programOutput);
  SetLastError(error);
  if (!done) return std::nullopt;
  return returned;
}

bool SetMode(HANDLE handle, DWORD code) {
  const DWORD input[2] = {code, 0};
  return Control(handle, IOCTL_ZEZE_SET_MODE, input, sizeof input, nullptr, 0).has_value();
}

DWORD GetMode(HANDLE handle) {
  // 0xFFFF is what comes back when the control fails. It equals none of the modes the tests
  // expect, so a failed query cannot pass for a mode.
  DWORD output[2] = {0xFFFF, 0xFFFF};
  Control(handle, IOCTL_ZEZE_GET_MODE, nullptr, 0, output, sizeof output);
  return output[0];
}

Counters ReadCounters() {
  HANDLE counters = OpenDevice("\\\\.\\UVPERF");
  EXPECT_NE(counters, INVALID_HANDLE_VALUE);
  Counters values{};
  EXPECT_EQ(Control(counters, IOCTL_UVPERF_GET_COUNTERS, nullptr, 0, values.data(), sizeof values),
            std::optional<DWORD>(sizeof values));
  // 16 values make 64 bytes where the full set of 18 takes 72, so the driver has to refuse the
  // request rather than return part of it.
  std::array<DWORD, 16> shortOutput{};
  EXPECT_FALSE(Control(counters, IOCTL_UVPERF_GET_COUNTERS, nullptr, 0, shortOutput.data(), sizeof shortOutput));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  CloseHandle(counters);
  return values;
}

// Moves virtual time on until `done` holds; false when `limit` ran out first.
bool RunUntil(BootedMachine& machine, const std::function<bool()>& done, std::int64_t limit) {
  // The condition is tested before the limit, so a completion in the very last step still counts.
  // A limit of 5 seconds allows 500 steps of 10 ms.
  for (std::int64_t waited = 0; !done(); waited += 10 * MILLISECOND) {
    if (waited >= limit) return false;
    machine.Run(10 * MILLISECOND);
  }
  return true;
}

// B1 on the network side of the line. The callers here reach it from within InSimulation.
sim::network::BChannelPort& Tap(BootedMachine& machine) { return machine.Line(1).BChannel(1); }

Bytes TakeTapOctets(BootedMachine& machine) {
  return machine.InSimulation([&] { return Tap(machine).TakeReceivedOctets(); });
}

std::vector<Bytes> TakeGoodTapFrames(BootedMachine& machine) {
  std::vector<Bytes> good;
  for (const auto& frame : machine.InSimulation([&] { return Tap(machine).TakeReceivedFrames(); })) {
    // Frames with a bad check sequence are dropped, so a transmission broken off by an underrun
    // does not appear beside its repetition.
    if (frame.fcsGood) good.push_back(frame.octets);
  }
  return good;
}

// Writes `bytes` and waits for its completion; the request's status.
NTSTATUS WriteAll(BootedMachine& machine, HANDLE handle, const Bytes& bytes) {
  Request write(static_cast<DWORD>(bytes.size()));
  const BOOL at = write.Write(handle, bytes);
  EXPECT_TRUE(at || GetLastError() == ERROR_IO_PENDING);
  EXPECT_TRUE(RunUntil(machine, [&] { return write.Done(); }, 5 * SECOND)) << bytes.size() << " bytes unsent";
  // In inverted mode the driver has to invert the data on its way to the chip, and this shows that
  // it does not do so in the program's own buffer.
  EXPECT_EQ(write.Buffer(), bytes) << "the caller's buffer changed";
  if (write.Done() && write.Status() == STATUS_SUCCESS) {
    EXPECT_EQ(write.Transferred(), bytes.size());
  }
  return write.Status();
}

// Reads, queued before `bytes` are injected towards the terminal, each
// filled completely; true when `bytes` turn up in what was read.
bool ReadBack(BootedMachine& machine, HANDLE handle, const Bytes& bytes, DWORD readSize, int count) {
  std::vector<std::unique_ptr<Request>> reads;
  for (int i = 0; i < count; ++i) {
    reads.push_back(std::make_unique<Request>(readSize));
    const BOOL at = reads.back()->Read(handle);
    EXPECT_TRUE(at || GetLastError() == ERROR_IO_PENDING);
  }
  // Injected only once the reads are queued, since octets that arrive with no read waiting are
  // dropped. The reads ask for far more than is injected, 12 * 256 = 3072 bytes against 300; the
  // line's other octets fill the rest, which takes about 384 ms at 64 kbit/s.
  machine.InSimulation([&] { Tap(machine).InjectOctets(bytes); });
  EXPECT_TRUE(RunUntil(machine, [&] { return reads.back()->Done(); }, 5 * SECOND));
  Bytes stream;
  for (const auto& read : reads) {
    EXPECT_EQ(read->Status(), STATUS_SUCCESS);
    EXPECT_EQ(read->Transferred(), readSize);
    const Bytes data = read->Data();
    // The reads are joined in order because the injected bytes may start anywhere in one buffer
    // and run on into the next.
    stream.insert(stream.end(), data.begin(), data.end());
  }
  return Find(stream, bytes).has_value();
}

// In the tap's octets: exactly `bytes`, then idle octets only.
void ExpectBytesThenIdle(const Bytes& octets, const Bytes& bytes, std::uint8_t idle) {
  std::optional<std::size_t> at = Find(octets, bytes);
  ASSERT_TRUE(at) << "the network side did not receive the bytes";
  const Bytes after(octets.begin() + static_cast<std::ptrdiff_t>(*at + bytes.size()), octets.end());
  // An empty remainder would satisfy all_of without any idle octet seen, so callers run the
  // machine on for a while after the write.
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [idle](std::uint8_t octet) { return octet == idle; }));
}

TEST(RawDevices, AConferencingClientSendsAndReadsOnItsB1ChannelInEveryModeAndTheCountersMatch) {
  BootedMachine machine({.overrides = Machine()});
  {
    Caller caller("conference");
    ASSERT_TRUE(CallFarEnd(caller, 0x8003, 1));
    machine.InSimulation([&] { Tap(machine).OpenTap(); });
    Client client("conference");
    ntctl::ProcessScope scope(client.Process());
    HANDLE b1 = OpenDevice("\\\\.\\ZEZE_B1");
    ASSERT_NE(b1, INVALID_HANDLE_VALUE) << GetLastError();
    // A channel already held by a raw handle gives ERROR_GEN_FAILURE, unlike one whose data path
    // the driver runs, which gives ERROR_BUSY in the next test.
    EXPECT_EQ(OpenDevice("\\\\.\\ZEZE_B1"), INVALID_HANDLE_VALUE) << "a second open";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));

    ASSERT_TRUE(SetMode(b1, 9));
    EXPECT_EQ(GetMode(b1), 9u);
    ASSERT_TRUE(SetMode(b1, 77));
    EXPECT_EQ(GetMode(b1), MODE_HDLC) << "an unknown code selects HDLC";

    // Transparent: the bytes, then the driver's idle fill.
    ASSERT_TRUE(SetMode(b1, MODE_TRANSPARENT));
    EXPECT_EQ(GetMode(b1), MODE_TRANSPARENT);
    const Bytes block = Pattern(2048, 1);
    // Discards what the tap has gathered so far, so that the comparison below covers this write.
    TakeTapOctets(machine);
    EXPECT_EQ(WriteAll(machine, b1, block), STATUS_SUCCESS);
    // 100 ms is about 800 octet times at 64 kbit/s, enough for idle fill to follow the block onto
    // the tap.
    machine.Run(100 * MILLISECOND);
    ExpectBytesThenIdle(TakeTapOctets(machine), block, 0x00);
    EXPECT_TRUE(ReadBack(machine, b1, Pattern(300, 2), 256, 12));

    // Inverted: the chip inverts what the driver inverted, both ways.
    ASSERT_TRUE(SetMode(b1, MODE_INVERTED));
    EXPECT_EQ(GetMode(b1), MODE_INVERTED);
    const Bytes inverted = Pattern(512, 3);
    TakeTapOctets(machine);
    EXPECT_EQ(WriteAll(machine, b1, inverted), STATUS_SUCCESS);
    machine.Run(100 * MILLISECOND);
    ExpectBytesThenIdle(TakeTapOctets(machine), inverted, 0x00);
    // A 40-byte read leaves the rest of its second block to the next one.
    EXPECT_TRUE(ReadBack(machine, b1, Pattern(200, 4), 40, 16));

    // HDLC: one frame per write; an underrun sends the frame again.
    ASSERT_TRUE(SetMode(b1, MODE_HDLC));
    EXPECT_EQ(GetMode(b1), MODE_HDLC);
    TakeGoodTapFrames(machine);
    const std::vector<Bytes> frames = {Pattern(3, 5), Pattern(100, 6), Pattern(300, 7)};
    for (const Bytes& frame : frames) EXPECT_EQ(WriteAll(machine, b1, frame), STATUS_SUCCESS);
    machine.Run(100 * MILLISECOND);
    EXPECT_EQ(TakeGoodTapFrames(machine), frames);

    const Bytes repeated = Pattern(2048, 8);
    Request write(2048);
    write.Write(b1, repeated);
    // 2048 bytes need at least 256 ms on the line, so after 50 ms the frame is still going out and
    // the underrun hits it midway.
    machine.Run(50 * MILLISECOND);
    ASSERT_FALSE(write.Done());
    machine.InSimulation([] {
      (*machine::SimulatedBoards())[0].WithChips(
          [](sim::IsacS&, sim::Hscx& hscx) { hscx.InjectTransmitUnderrun(sim::HscxChannelId::B); });
    });
    ASSERT_TRUE(RunUntil(machine, [&] { return write.Done(); }, 5 * SECOND));
    EXPECT_EQ(write.Status(), STATUS_SUCCESS);
    machine.Run(100 * MILLISECOND);
    EXPECT_EQ(TakeGoodTapFrames(machine), std::vector<Bytes>{repeated});

    // One write goes out, sixteen wait; the next is refused at once.
    std::vector<std::unique_ptr<Request>> queued;
    // Write 0 goes out, 1 to 16 fill the queue and 17 is the one too many. No virtual time passes
    // in the loop, so no place comes free meanwhile.
    for (int i = 0; i < 18; ++i) {
      queued.push_back(std::make_unique<Request>(10));
      const BOOL at = queued.back()->Write(b1, Pattern(10, i));
      if (i < 17) {
        EXPECT_TRUE(at || GetLastError() == ERROR_IO_PENDING) << i;
      }
    }
    EXPECT_TRUE(queued.back()->Done());
    EXPECT_EQ(queued.back()->Status(), STATUS_UNSUCCESSFUL);
    // Write 16 is the last one accepted; waiting for it lets the queue drain before the counters
    // are read.
    EXPECT_TRUE(RunUntil(machine, [&] { return queued[16]->Done(); }, 5 * SECOND));

    const Counters counters = ReadCounters();
    // The single underrun injected above.
    EXPECT_EQ(counters[TRANSMIT_ERRORS], 1u);
    EXPECT_EQ(counters[WRITES_REFUSED], 1u);
    EXPECT_EQ(counters[READS_REFUSED], 0u);
    // 2 transparent and 4 HDLC writes of whole FIFO loads at least, and 17 small ones.
    EXPECT_GE(counters[TRANSMIT_READY], (2048u + 512u + 2048u) / 64u + 17u);
    EXPECT_GE(counters[WRITE_DPC_RUNS], 3u);
    // At most one run for each accepted write, 23 in all. There may be fewer, since a DPC that is
    // already queued is not queued a second time.
    EXPECT_LE(counters[WRITE_DPC_RUNS], 2u + 4u + 17u);
    EXPECT_GE(counters[READ_DPC_RUNS], 2u);
    // 12 reads of 256 bytes and 16 of 40.
    EXPECT_LE(counters[READ_DPC_RUNS], 12u + 16u);
    // 3072 + 640 bytes in FIFO loads of 64 make at least 58 events.
    EXPECT_GE(counters[RECEIVE_EVENTS], (12u * 256u + 16u * 40u) / 64u);
    EXPECT_GT(counters[RECEIVE_DROPPED], 0u) << "transparent octets with no read waiting";
    EXPECT_GT(counters[TRANSMIT_WITHOUT_WRITE], 0u) << "idle fill";
    // Elements 9 to 17 belong to B2, which this test never opens.
    for (std::size_t i = COUNTERS_PER_CHANNEL; i < counters.size(); ++i) EXPECT_EQ(counters[i], 0u) << "B2 " << i;
    EXPECT_TRUE(CloseHandle(b1));
    caller.Disconnect();
  }
  // The devices go with the driver, nothing of theirs left behind.
  EXPECT_TRUE(machine.Shutdown().empty());
}

TEST(RawDevices, TheChannelOfAConnectionWhoseDataPathTheDriverRunsIsBusy) {
  BootedMachine machine({.overrides = Machine()});
  Caller caller("hdlc");
  // B1 protocol 0 in place of 0x8003 is what makes the driver run the data path itself and keep
  // the raw device out.
  ASSERT_TRUE(CallFarEnd(caller, 0, 1));
  Client client("conference");
  ntctl::ProcessScope scope(client.Process());
  EXPECT_EQ(OpenDevice("\\\\.\\ZEZE_B1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  HANDLE b2 = OpenDevice("\\\\.\\ZEZE_B2");
  EXPECT_NE(b2, INVALID_HANDLE_VALUE) << "the free channel";
  CloseHandle(b2);
}

TEST(RawDevices, AClientThatEndsWithRequestsPendingLeavesNoneBehindAndTheChannelFree) {
  BootedMachine machine({.overrides = Machine()});
  {
    Client leaver("leaver");
    std::array<std::unique_ptr<Request>, 4> reads;
    {
      ntctl::ProcessScope scope(leaver.Process());
      for (auto& read : reads) read = std::make_unique<Request>(100);
    }
    // No frame comes on an idle channel: the thread ends with its reads pending.
    PETHREAD thread = ntctl::StartProgramThread(leaver.Process(), [&reads] {
      // The thread never closes this handle. The channel has to come free without that, which the
      // open by `next` checks later.
      HANDLE b2 = OpenDevice("\\\\.\\ZEZE_B2");
      if (b2 == INVALID_HANDLE_VALUE || !SetMode(b2, MODE_HDLC)) return;
      for (auto& read : reads) read->Read(b2);
    });
    const bool ended = RunUntil(
        machine,
        [thread] {
          // A timeout of zero makes the wait a mere poll, so RunUntil can move time on between
          // tries.
          LARGE_INTEGER now{};
          return KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &now) == STATUS_SUCCESS;
        },
        5 * SECOND);
    // Gives up the reference to the thread, so it has to come after the last poll.
    ObDereferenceObject(thread);
    ASSERT_TRUE(ended);
    // Also shows that the thread got as far as reading: had it returned early, the requests would
    // still hold 0, STATUS_SUCCESS.
    for (const auto& read : reads) EXPECT_EQ(read->Status(), STATUS_CANCELLED);
    ntctl::ProcessScope scope(leaver.Process());
    // Freed here, while the leaver's process still exists and is in scope, because the buffers
    // came from its heap.
    for (auto& read : reads) read.reset();
  }
  Client next("next");
  {
    ntctl::ProcessScope scope(next.Process());
    HANDLE b2 = OpenDevice("\\\\.\\ZEZE_B2");
    ASSERT_NE(b2, INVALID_HANDLE_VALUE) << "the channel was given back";
    ASSERT_TRUE(SetMode(b2, MODE_HDLC));
    std::array<std::unique_ptr<Request>, 3> reads;
    for (auto& read : reads) {
      read = std::make_unique<Request>(100);
      read->Read(b2);
    }
    machine.Run(50 * MILLISECOND);
    // No time is run between the close and the checks below: the reads have to be cancelled, and
    // the channel free to open again, by the time CloseHandle returns.
    EXPECT_TRUE(CloseHandle(b2));
    for (const auto& read : reads) EXPECT_EQ(read->Status(), STATUS_CANCELLED) << "by the handle's close";
    HANDLE again = OpenDevice("\\\\.\\ZEZE_B2");
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the channel was given back";
    CloseHandle(again);
  }
  EXPECT_TRUE(machine.Shutdown().empty());
}

}  // namespace
