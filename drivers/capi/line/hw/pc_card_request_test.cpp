// The tuple request as the PC Card driver sees it, against a driver whose
// answers the test scripts per controller and socket: at once, with a
// warning or an error, with fewer bytes than it wrote, or pended and
// completed later by a timer on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "hw_test_support.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "nt/pcmcia.h"
#include "nt/ps.h"
#include "nt/rtl.h"
#include "ntctl/io_machine.h"
#include "pc_card_search.h"
#include "pc_card_test_support.h"

namespace pccardtest {
namespace {

struct ScriptedAnswer {
  NTSTATUS status = STATUS_SUCCESS;
  Bytes tuples;
  // All ones is the "unset" mark, which leaves 0 and every small count free to be scripted.
  ULONG_PTR information = ~ULONG_PTR{0};  // the tuples' size unless set
  // Counted in 100-ns units, as it is handed to KeSetTimer negated.
  std::int64_t delay = 0;                 // pended for this long when not 0
};

using Socket = std::pair<ULONG, USHORT>;  // controller, socket

struct Asked {
  Socket socket;
  ULONG inputLength;
  ULONG outputLength;
  bool fileObjectOpened;
  bool operator==(const Asked&) const = default;
};

// A driver loaded for the life of the object. Its dispatch routines get no context of their own
// and reach the script through the static `active_`, so only one instance may exist at a time.
class ScriptedPcmcia {
 public:
  explicit ScriptedPcmcia(ULONG controllers) : controllers_(controllers) {
    // Set before the driver is loaded, because Entry reads the number of controllers through it.
    active_ = this;
    EXPECT_EQ(ntctl::LoadDriver(u"ScriptedPcmcia", Entry, &driver_), STATUS_SUCCESS);
  }
  ~ScriptedPcmcia() {
    // Cancelling a timer does not withdraw a DPC already queued, so the queue is drained before
    // the driver goes and the Pending entries are freed. `active_` is cleared last because the
    // dispatch routines use it.
    for (Pending& pending : pending_) KeCancelTimer(&pending.timer);
    ntctl::RunUntilIdle();
    if (driver_ != nullptr) ntctl::UnloadDriver(driver_);
    active_ = nullptr;
  }

  std::map<Socket, ScriptedAnswer> answers;  // sockets without one are empty
  std::vector<Asked> asked;
  std::vector<PFILE_OBJECT> opened;
  int cancelled = 0;

 private:
  struct Pending {
    KTIMER timer;
    KDPC dpc;
    PIRP irp;
    ScriptedAnswer answer;
  };

  // The bytes are written whatever the status is, so that a test can show that an error answer's
  // bytes are ignored. Without tuples the information stays 0, even if the script sets another
  // figure.
  static void Answer(PIRP irp, const ScriptedAnswer& answer) {
    ULONG_PTR information = 0;
    if (!answer.tuples.empty()) {
      std::memcpy(irp->AssociatedIrp.SystemBuffer, answer.tuples.data(), answer.tuples.size());
      information = answer.information == ~ULONG_PTR{0} ? answer.tuples.size() : answer.information;
    }
    irp->IoStatus.Status = answer.status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }

  // The status is returned from the argument: once completed, the IRP belongs to the requester and
  // may be gone.
  static NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
  }

  static NTSTATUS Open(PDEVICE_OBJECT, PIRP irp) {
    // Cleanup and close come here too, but only a create adds a file object. The pointers are kept
    // for comparison and are not followed.
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE) {
      active_->opened.push_back(IoGetCurrentIrpStackLocation(irp)->FileObject);
    }
    return Complete(irp, STATUS_SUCCESS);
  }

  static NTSTATUS DeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const auto& parameters = stack->Parameters.DeviceIoControl;
    if (parameters.IoControlCode != IOCTL_GET_TUPLE_DATA || parameters.InputBufferLength < sizeof(TUPLE_REQUEST)) {
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
    TUPLE_REQUEST request;
    std::memcpy(&request, irp->AssociatedIrp.SystemBuffer, sizeof request);
    const Socket socket{*static_cast<ULONG*>(device->DeviceExtension), request.Socket};
    const std::vector<PFILE_OBJECT>& files = active_->opened;
    // Noted before the answer is looked up, so sockets that fail are in the list as well. The flag
    // tells whether the request carried a file object from an earlier create.
    active_->asked.push_back({socket, parameters.InputBufferLength, parameters.OutputBufferLength,
                              std::find(files.begin(), files.end(), stack->FileObject) != files.end()});
    auto found = active_->answers.find(socket);
    if (found == active_->answers.end()) return Complete(irp, STATUS_NO_SUCH_DEVICE);
    // Answer copies all scripted tuples into the system buffer, so a script has to fit the
    // request's output length.
    EXPECT_LE(found->second.tuples.size(), parameters.OutputBufferLength);
    if (found->second.delay == 0) {
      Answer(irp, found->second);
      // Taken from the script, not from the IRP, which must not be touched after its completion.
      return found->second.status;
    }
    Pending& pending = active_->pending_.emplace_back();
    pending.irp = irp;
    pending.answer = found->second;
    // The cancel routine is given only the IRP and finds its Pending entry through this pointer.
    irp->Tail.Overlay.DriverContext[0] = &pending;
    KeInitializeTimer(&pending.timer);
    KeInitializeDpc(&pending.dpc, Deliver, &pending);
    IoMarkIrpPending(irp);
    // The cancel routine must be in place before the timer starts. Deliver takes a missing routine
    // to mean that the request was cancelled, and would leave it uncompleted.
    IoSetCancelRoutine(irp, Cancel);
    // A negative due time is relative to now.
    KeSetTimer(&pending.timer, LARGE_INTEGER{.QuadPart = -pending.answer.delay}, &pending.dpc);
    return STATUS_PENDING;
  }

  // Runs as the timer's DPC. Whichever of delivery and cancellation removes the cancel routine
  // first completes the request, so it is completed exactly once.
  static void Deliver(PKDPC, PVOID context, PVOID, PVOID) {
    auto* pending = static_cast<Pending*>(context);
    // A request the canceller took is completed by the cancel routine.
    if (IoSetCancelRoutine(pending->irp, nullptr) == nullptr) return;
    Answer(pending->irp, pending->answer);
  }

  static void Cancel(PDEVICE_OBJECT, PIRP irp) {
    // The I/O manager calls a cancel routine with this lock held; it is released first so that the
    // request is not completed under it.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* pending = static_cast<Pending*>(irp->Tail.Overlay.DriverContext[0]);
    KeCancelTimer(&pending->timer);
    ++active_->cancelled;
    Complete(irp, STATUS_CANCELLED);
  }

  static void Unload(PDRIVER_OBJECT driver) {
    while (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
  }

  static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (ULONG controller = 0; controller < active_->controllers_; ++controller) {
      char16_t text[] = u"\\Device\\Pcmcia0";
      // Overwrites the last character, the figure: controller 1 gives \Device\Pcmcia1. One figure
      // is enough for controllers 0 to 9.
      text[std::char_traits<char16_t>::length(text) - 1] = static_cast<char16_t>(u'0' + controller);
      UNICODE_STRING name;
      RtlInitUnicodeString(&name, text);
      PDEVICE_OBJECT device = nullptr;
      // The device extension holds just the controller's number, which DeviceControl reads back to
      // tell the devices apart.
      NTSTATUS status = IoCreateDevice(driver, sizeof(ULONG), &name, FILE_DEVICE_CONTROLLER, 0, FALSE, &device);
      if (!NT_SUCCESS(status)) return status;
      device->Flags |= DO_BUFFERED_IO;
      *static_cast<ULONG*>(device->DeviceExtension) = controller;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = Open;
    driver->MajorFunction[IRP_MJ_CLEANUP] = Open;
    driver->MajorFunction[IRP_MJ_CLOSE] = Open;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DeviceControl;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
  }

  static inline ScriptedPcmcia* active_ = nullptr;
  ULONG controllers_;
  PDRIVER_OBJECT driver_ = nullptr;
  std::list<Pending> pending_;  // addresses stay put for the timers
};

// The search on a system thread, as at the driver's start, so that the test
// can move the virtual clock while the search waits.
class SearchThread {
 public:
  explicit SearchThread(AdapterRecord* record) : record_(record) {
    // A notification event stays signalled, so Finished can be asked again after the search has
    // ended.
    KeInitializeEvent(&done_, NotificationEvent, FALSE);
    EXPECT_EQ(PsCreateSystemThread(&handle_, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, Body, this),
              STATUS_SUCCESS);
    // Lets the search run until it has ended or waits for an answer, so the test starts from a
    // known point.
    ntctl::RunUntilIdle();
  }
  // The search asks at most 4 * 8 = 32 sockets, each for no longer than one timeout, so 64
  // timeouts leave room to spare.
  ~SearchThread() {
    // Every wait of the search is bounded, so enough time ends it.
    if (!Finished()) ntctl::AdvanceClock(64 * kTupleRequestTimeout);
    EXPECT_TRUE(Finished()) << "the search did not end";
    PVOID thread = nullptr;
    // The event is set while the thread is still running and using this object. Only waiting for
    // the thread itself makes it certain that Body no longer touches the members.
    EXPECT_EQ(ObReferenceObjectByHandle(handle_, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &thread, nullptr),
              STATUS_SUCCESS);
    KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(thread);
    ZwClose(handle_);
  }
  SearchThread(const SearchThread&) = delete;
  SearchThread& operator=(const SearchThread&) = delete;

  bool Finished() {
    // A zero timeout makes the wait a mere poll.
    LARGE_INTEGER now{.QuadPart = 0};
    return KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, &now) == STATUS_SUCCESS;
  }
  // Holds the search's answer only once Finished is true; until then it is 0.
  ULONG Result() const { return result_; }

 private:
  static void Body(PVOID context) {
    auto* self = static_cast<SearchThread*>(context);
    // Stored before the event is set, so whoever sees the event sees the result.
    self->result_ = PcCardFind(self->record_);
    KeSetEvent(&self->done_, IO_NO_INCREMENT, FALSE);
  }

  AdapterRecord* record_;
  KEVENT done_;
  HANDLE handle_ = nullptr;
  ULONG result_ = 0;
};

class PcCardRequestTest : public hwtest::HwFixture {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    before_ = PoolSnapshot();
  }
  void TearDown() override {
    // The test body's driver and threads are gone by now, so a tuple buffer or request that was
    // not freed shows up as a difference.
    ExpectPoolBackTo(before_);
    HwFixture::TearDown();
  }

  std::map<ULONG, std::size_t> before_;
};

// The requests expected for these sockets: each with a full TUPLE_REQUEST as input, the whole
// tuple buffer as output and the opened file object.
std::vector<Asked> Sockets(std::initializer_list<Socket> sockets) {
  std::vector<Asked> asked;
  for (Socket socket : sockets) asked.push_back({socket, sizeof(TUPLE_REQUEST), kTupleBufferBytes, true});
  return asked;
}

// One line per request, such as "0/5 in ... out 4096", so that a failed comparison shows both
// sequences in readable form.
std::string AskedText(const std::vector<Asked>& asked) {
  std::string text;
  for (const Asked& a : asked) {
    text += std::to_string(a.socket.first) + "/" + std::to_string(a.socket.second) + " in " +
            std::to_string(a.inputLength) + " out " + std::to_string(a.outputLength) +
            (a.fileObjectOpened ? "" : " (not the opened file)") + "\n";
  }
  return text;
}

TEST_F(PcCardRequestTest, AsksEverySocketOfAControllerBeforeTheNextAndSkipsFailedRequests) {
  ScriptedPcmcia pcmcia(2);
  pcmcia.answers[{0, 5}] = {STATUS_SUCCESS, CardChain("Other Modem", "OM/1")};
  pcmcia.answers[{1, 3}] = {STATUS_SUCCESS, CardChain("Quillmark Sorvant", "QS/3")};
  pcmcia.answers[{1, 4}] = {STATUS_SUCCESS, CardChain("Quillmark Sorvant", "QS/4")};
  AdapterRecord record{};
  EXPECT_EQ(PcCardFind(&record), 1u);
  EXPECT_EQ(IdText(record), "QS/3");
  // Eight sockets of controller 0, then four of controller 1. Socket 0/5 answers with another
  // product and does not end the search; the match in 1/3 does, so 1/4 is not asked.
  EXPECT_EQ(AskedText(pcmcia.asked), AskedText(Sockets({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6},
                                                        {0, 7}, {1, 0}, {1, 1}, {1, 2}, {1, 3}})));
}

TEST_F(PcCardRequestTest, PendedAnswerIsParsedOnceItHasCompleted) {
  ScriptedPcmcia pcmcia(1);
  pcmcia.answers[{0, 0}] = {STATUS_SUCCESS, CardChain("Quillmark Sorvant", "QS/50"), ~ULONG_PTR{0},
                            50 * ntctl::kClockMillisecond};
  AdapterRecord record{};
  {
    SearchThread search(&record);
    // One millisecond short of the scripted 50.
    ntctl::AdvanceClock(49 * ntctl::kClockMillisecond);
    EXPECT_FALSE(search.Finished()) << "the search went on before the answer";
    ntctl::AdvanceClock(1 * ntctl::kClockMillisecond);
    ASSERT_TRUE(search.Finished());
    EXPECT_EQ(search.Result(), 1u);
  }
  EXPECT_EQ(IdText(record), "QS/50");
  EXPECT_EQ(pcmcia.cancelled, 0);
}

TEST_F(PcCardRequestTest, AnswerLaterThanTheTimeoutIsCancelledAndTheSearchGoesOn) {
  ScriptedPcmcia pcmcia(1);
  pcmcia.answers[{0, 0}] = {STATUS_SUCCESS, CardChain("Quillmark Sorvant", "QS/LATE"), ~ULONG_PTR{0},
                            10 * kTupleRequestTimeout};
  pcmcia.answers[{0, 1}] = {STATUS_SUCCESS, CardChain("Quillmark Sorvant", "QS/1")};
  AdapterRecord record{};
  {
    SearchThread search(&record);
    // The timeout is 10'000'000 units of 100 ns, one second: at 999 ms the request must still be
    // waiting, and the next millisecond ends it. The answer itself would take ten seconds.
    ntctl::AdvanceClock(kTupleRequestTimeout - ntctl::kClockMillisecond);
    EXPECT_FALSE(search.Finished()) << "the request was given up before its time";
    ntctl::AdvanceClock(ntctl::kClockMillisecond);
    ASSERT_TRUE(search.Finished());
    EXPECT_EQ(search.Result(), 1u);
  }
  EXPECT_EQ(pcmcia.cancelled, 1);
  EXPECT_EQ(IdText(record), "QS/1");
  // The cancelled socket is not asked again; the search moves straight on to socket 1, which
  // answers at once.
  EXPECT_EQ(AskedText(pcmcia.asked), AskedText(Sockets({{0, 0}, {0, 1}})));
}

struct StatusCase {
  const char* name;
  NTSTATUS status;
  ULONG_PTR information;
  ULONG found;
};

// STATUS_BUFFER_OVERFLOW has warning severity, so NT_ERROR is false for it. Twelve bytes end
// inside the version tuple, whose product name alone has 17 characters. An information of 8192 is
// cut to the buffer's 4096 bytes, which still hold the whole chain.
const StatusCase kStatuses[] = {
    {"Success", STATUS_SUCCESS, ~ULONG_PTR{0}, 1},
    {"WarningCountsAsAnswered", STATUS_BUFFER_OVERFLOW, ~ULONG_PTR{0}, 1},
    {"ErrorIsNoAnswerWhateverWasWritten", STATUS_UNSUCCESSFUL, ~ULONG_PTR{0}, 0},
    {"FewerBytesAnsweredThanWritten", STATUS_SUCCESS, 12, 0},
    {"MoreBytesAnsweredThanTheBuffer", STATUS_SUCCESS, 2 * kTupleBufferBytes, 1},
};

TEST_F(PcCardRequestTest, OnlyANonErrorAnswerIsParsedAndOnlyAsFarAsItGoes) {
  for (const StatusCase& c : kStatuses) {
    // A fresh driver for each case. The card is in socket 6, so six requests fail before the one
    // under test.
    ScriptedPcmcia pcmcia(1);
    pcmcia.answers[{0, 6}] = {c.status, CardChain("Quillmark Sorvant", "QS/6"), c.information};
    EXPECT_EQ(PcCardFind(nullptr), c.found) << c.name;
  }
}

}  // namespace
}  // namespace pccardtest
