// Booting a machine from a registry configuration with the test drivers,
// using their devices from a program, and shutting down clean.
#include <gtest/gtest.h>

#include <cstdio>

#include "machine/module_loader.h"
#include "machine_test_fixture.h"
#include "nt/ex.h"
#include "ntctl/clock.h"
#include "ntctl/io_machine.h"
#include "ntctl/kernel_activity.h"
#include "testmodules/test_device.h"
#include "testsupport/virtual_clock.h"

namespace {

using machinetest::AskDevice;
using machinetest::GroupOrderText;
using machinetest::LoadConfiguration;
using machinetest::ServiceText;
using machinetest::StartedNames;

// The two image paths are written differently, a bare file name and a full system path in another
// case; both must lead to their modules.
const std::string kTwoGroups = ServiceText("MachBeta", "MachBeta.sys", 1, "Beta Group") +
                               ServiceText("MachAlpha", "\\SystemRoot\\system32\\drivers\\MACHALPHA.SYS", 1,
                                           "Alpha Group");

// Shuts the machine down, which is what ends each boot test, and checks the result twice: by the
// report of ShutdownMachine and by asking the pool and the service list directly.
void ExpectShutdownClean() {
  const std::vector<std::string> leftovers = machine::ShutdownMachine();
  EXPECT_TRUE(leftovers.empty()) << "left over: " << ::testing::PrintToString(leftovers);
  for (const ntctl::PoolTagUsage& usage : ntctl::PoolTagsOutstanding()) {
    ADD_FAILURE() << "pool tag \"" << ntctl::PoolTagText(usage.tag) << "\" has " << usage.bytes << " bytes left";
  }
  EXPECT_TRUE(machine::RunningDriverServices().empty());
}

TEST(MachineBoot, StartsDriversInGroupOrderAndShutsDownClean) {
  LoadConfiguration(GroupOrderText({"Alpha Group", "Beta Group"}) + kTwoGroups);
  ntctl::ClearDebuggerCapture();
  auto records = machine::BootMachine();
  EXPECT_EQ(StartedNames(records), (std::vector<std::string>{"MachAlpha", "MachBeta"}));
  // The two texts are passed in the opposite order, so the expected result can only come from
  // their place in the output.
  EXPECT_EQ(machinetest::InOutputOrder({"MachBeta DriverEntry", "MachAlpha DriverEntry"}),
            (std::vector<std::string>{"MachAlpha DriverEntry", "MachBeta DriverEntry"}));
  // Alpha had started when Beta's entry asked it.
  EXPECT_EQ(AskDevice(u"MachBeta", machinetest::IOCTL_TEST_ANSWER), 42);
  // The drivers hold pool while they run. Without this check, the zero after shutdown could also
  // mean that they never allocated any.
  EXPECT_GT(ntctl::PoolBytesOutstanding(machinetest::kTestPoolTag), 0u);
  ExpectShutdownClean();
  EXPECT_EQ(ntctl::PoolBytesOutstanding(machinetest::kTestPoolTag), 0u);
}

// The whole path on the virtual clock: a program opens a booted driver's
// device through CreateFile and gets an overlapped answer that a thread of
// the driver completes; a second request it cancels.
TEST(MachineBoot, ProgramGetsAnOverlappedAnswerCompletedByADriverThread) {
  // The clock is switched before the boot and back after the shutdown, so the driver's delay and
  // the program's waits run on one clock.
  testsupport::UseVirtualClock();
  LoadConfiguration(GroupOrderText({"Alpha Group", "Beta Group"}) + kTwoGroups);
  EXPECT_EQ(StartedNames(machine::BootMachine()), (std::vector<std::string>{"MachAlpha", "MachBeta"}));
  // Indexed by the program's exit code, so the order must match the steps in the program.
  const char* steps[] = {"passed",
                         "wrong arguments",
                         "CreateFileA(\"\\\\.\\MachAlpha\") failed",
                         "the late answer was not left pending with ERROR_IO_PENDING",
                         "the event was not set within 5 s",
                         "GetOverlappedResult failed after the event",
                         "the answer was not 4 bytes holding 42",
                         "the second request was not left pending",
                         "CancelIo failed",
                         "the cancelled request did not end with ERROR_OPERATION_ABORTED",
                         "CloseHandle of the device failed"};
  // Taken before the program starts, so the time measured later covers the whole delay of the
  // answer.
  const std::int64_t asked = ntctl::InterruptTime();
  std::string error;
  const int exitCode = machine::RunProgram("MachDeviceProgram", {"MachAlpha", "42"}, error);
  ASSERT_GE(exitCode, 0) << error;
  ASSERT_LT(exitCode, static_cast<int>(std::size(steps)));
  EXPECT_EQ(exitCode, 0) << steps[exitCode];
  // A lower bound only, because the span also holds the rest of the program's run, including its
  // cancelled request.
  EXPECT_GE(ntctl::InterruptTime() - asked, machinetest::kLateAnswerDelay) << "answered before the driver's delay";
  ExpectShutdownClean();
  testsupport::UseRealClock();
}

// Group order alone would put Alpha first. Beta has start type 0 and Alpha 2, so Beta must come
// first all the same.
TEST(MachineBoot, StartTypeComesBeforeGroupOrder) {
  LoadConfiguration(GroupOrderText({"Alpha Group", "Beta Group"}) +
                    ServiceText("MachBeta", "MachBeta.sys", 0, "Beta Group") +
                    ServiceText("MachAlpha", "MachAlpha.sys", 2, "Alpha Group"));
  EXPECT_EQ(StartedNames(machine::BootMachine()), (std::vector<std::string>{"MachBeta", "MachAlpha"}));
  ExpectShutdownClean();
}

TEST(MachineBoot, ImportAnswersBeforeItsDriverEntryAndSharesTheServiceImage) {
  // Reversing the groups puts Beta first, although the registry's name order would give Alpha
  // first.
  LoadConfiguration(GroupOrderText({"Beta Group", "Alpha Group"}) + kTwoGroups);
  EXPECT_EQ(StartedNames(machine::BootMachine()), (std::vector<std::string>{"MachBeta", "MachAlpha"}));
  // Beta keeps the answer it got in its entry, so it still gives 9 now that Alpha is running; with
  // Alpha started first it gives 42.
  EXPECT_EQ(AskDevice(u"MachBeta", machinetest::IOCTL_TEST_ANSWER), 9)
      << "Beta's entry ran before Alpha's: the import must answer as not started";
  EXPECT_EQ(AskDevice(u"MachAlpha", machinetest::IOCTL_TEST_ANSWER), 42);
  // Drivers belong to no process, so they are looked up with a null one.
  machine::ModuleImage* alpha = machine::FindLoadedImage(nullptr, "MachAlpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(machine::ImageReferences(alpha), 2u) << "the import and the service load share one image";
  ExpectShutdownClean();
  // Stopping both services drops both references, and the image must then be gone by name too.
  EXPECT_EQ(machine::FindLoadedImage(nullptr, "MachAlpha"), nullptr);
}

TEST(MachineBoot, DriversLinkingOneLibraryKeepTheirOwnCopyOfItsState) {
  LoadConfiguration(GroupOrderText({"Alpha Group", "Beta Group"}) + kTwoGroups);
  machine::BootMachine();
  EXPECT_EQ(AskDevice(u"MachAlpha", machinetest::IOCTL_TEST_COUNTER), 1);
  EXPECT_EQ(AskDevice(u"MachAlpha", machinetest::IOCTL_TEST_COUNTER), 2);
  // Beta's first count must be 1; a counter shared with Alpha would give 3 here.
  EXPECT_EQ(AskDevice(u"MachBeta", machinetest::IOCTL_TEST_COUNTER), 1);
  ExpectShutdownClean();
}

// Alpha counts to 2 before the stop, so a count of 1 after the restart shows that its old data did
// not survive.
TEST(MachineBoot, DriverStoppedAndStartedAgainStartsFromAFreshImage) {
  LoadConfiguration(GroupOrderText({"Alpha Group", "Beta Group"}) + kTwoGroups);
  machine::BootMachine();
  EXPECT_EQ(AskDevice(u"MachAlpha", machinetest::IOCTL_TEST_COUNTER), 1);
  EXPECT_EQ(AskDevice(u"MachAlpha", machinetest::IOCTL_TEST_COUNTER), 2);
  // Beta holds Alpha's image through its import; both go.
  EXPECT_EQ(machine::StopDriverService(u"MachBeta"), machine::StopOutcome::Stopped);
  EXPECT_EQ(machine::StopDriverService(u"MachAlpha"), machine::StopOutcome::Stopped);
  // Checked before the restart, since a reference still held would let the service start again on
  // the old image.
  EXPECT_EQ(machine::FindLoadedImage(nullptr, "MachAlpha"), nullptr);
  EXPECT_EQ(machine::StartDriverService(u"MachAlpha").Outcome, machine::StartOutcome::Started);
  EXPECT_EQ(AskDevice(u"MachAlpha", machinetest::IOCTL_TEST_COUNTER), 1);
  ExpectShutdownClean();
}

TEST(MachineBoot, FailingStartsAreRecordedAndTheBootGoesOn) {
  LoadConfiguration(GroupOrderText({"Alpha Group"}) + ServiceText("MachFailing", "", 1, "Alpha Group") +
                    ServiceText("MachBadImport", "MachBadImport.sys", 1, "Alpha Group") +
                    ServiceText("NotBuiltYet", "NotBuiltYet.sys", 1, "Alpha Group") +
                    ServiceText("MachAlpha", "MachAlpha.sys", 2, ""));
  // The log is compared as a whole further down, so entries from earlier boots must not be in it.
  machine::ClearEventLog();
  auto records = machine::BootMachine();
  // A failed start gets a record just as a successful one does, so four services give four
  // records.
  ASSERT_EQ(records.size(), 4u);
  // Finds a result by service name, so the checks don't depend on the boot order. An unknown name
  // is a test failure and gives a default result, which lets the remaining checks run.
  auto outcomeOf = [&](const char16_t* name) {
    for (const machine::BootRecord& record : records) {
      if (record.Service == name) return record.Result;
    }
    ADD_FAILURE() << "no boot record for a service";
    return machine::StartResult{};
  };
  EXPECT_EQ(outcomeOf(u"MachFailing").Outcome, machine::StartOutcome::EntryFailed);
  EXPECT_EQ(outcomeOf(u"MachFailing").Status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(outcomeOf(u"MachBadImport").Outcome, machine::StartOutcome::LoadFailed);
  EXPECT_NE(outcomeOf(u"MachBadImport").Message.find("AlphaNothing"), std::string::npos)
      << outcomeOf(u"MachBadImport").Message;
  EXPECT_EQ(outcomeOf(u"NotBuiltYet").Outcome, machine::StartOutcome::ModuleMissing);
  // Alpha has start type 2 and comes after the three failing services of type 1, so its start
  // shows that the boot went on past them.
  EXPECT_EQ(outcomeOf(u"MachAlpha").Outcome, machine::StartOutcome::Started);

  std::vector<std::string> logged;
  for (const machine::EventLogRecord& record : machine::EventLogEntries()) {
    EXPECT_EQ(record.EventId, machine::kEventServiceStartFailed);
    EXPECT_EQ(record.EventType, EVENTLOG_ERROR_TYPE);
    // Keeps the text before the first colon and drops the cause after it; a text with no colon is
    // kept whole.
    logged.push_back(record.Text.substr(0, record.Text.find(':')));
  }
  // Services of one group start in the registry's (name) order.
  EXPECT_EQ(logged, (std::vector<std::string>{"The MachBadImport service failed to start",
                                              "The MachFailing service failed to start"}));
  ExpectShutdownClean();
}

}  // namespace

namespace {

// A thread routine that waits without a timeout for the event it is given, so its thread lives
// exactly as long as the test wants.
void WaitForRelease(PVOID release) { KeWaitForSingleObject(release, Executive, KernelMode, FALSE, nullptr); }

// Gives the timer's DPC a routine whose address the report can show; the timer is cancelled long
// before it would run.
void NoWork(PKDPC, PVOID, PVOID, PVOID) {}

// Leaves a link, a thread, a timer and a pool block behind on purpose. ShutdownMachine only
// reports them, so the test has to clean them up itself, and it must do so before it returns
// because the event, the DPC and the timer are on its stack.
TEST(MachineShutdown, NamesWhatIsLeftOver) {
  machinetest::LoadConfiguration("");
  KEVENT release;
  KeInitializeEvent(&release, NotificationEvent, FALSE);
  HANDLE thread = nullptr;
  ASSERT_EQ(PsCreateSystemThread(&thread, 0, nullptr, nullptr, nullptr, WaitForRelease, &release), STATUS_SUCCESS);
  KDPC dpc;
  KeInitializeDpc(&dpc, NoWork, nullptr);
  KTIMER timer;
  KeInitializeTimer(&timer);
  LARGE_INTEGER inAnHour;
  // A negative due time is relative, in units of 100 ns: 3600 s times 10,000,000 is one hour. That
  // is far enough away for the timer to be still set at shutdown.
  inAnHour.QuadPart = -3600LL * 10'000'000;
  // The DPC is queued only when the timer expires, so the report has a line for the timer and none
  // for a DPC.
  KeSetTimer(&timer, inAnHour, &dpc);
  PVOID block = ExAllocatePoolWithTag(NonPagedPool, 10, MakePoolTag("Leak"));
  std::u16string linkText = u"\\DosDevices\\Stray";
  std::u16string targetText = u"\\Device\\Nowhere";
  // The lengths are in bytes, two for each character: the 17 characters of the link name give 34.
  // The structure only points at the text, so the strings must outlive it.
  UNICODE_STRING link{static_cast<USHORT>(linkText.size() * 2), static_cast<USHORT>(linkText.size() * 2),
                      linkText.data()};
  UNICODE_STRING target{static_cast<USHORT>(targetText.size() * 2), static_cast<USHORT>(targetText.size() * 2),
                        targetText.data()};
  ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
  // The addresses differ from run to run, so the expected line is built here in the format the
  // shutdown report uses.
  char timerText[128];
  std::snprintf(timerText, sizeof timerText, "timer %p (routine %p) still set", static_cast<void*>(&timer),
                reinterpret_cast<void*>(NoWork));
  const std::vector<std::string> leftovers = machine::ShutdownMachine();
  // Four things left behind give five lines, because the thread is listed by name and again by the
  // pool block of its object. The order is fixed: names, threads, timers, then pool tags.
  ASSERT_EQ(leftovers.size(), 5u) << ::testing::PrintToString(leftovers);
  EXPECT_EQ(leftovers[0], "link \\DosDevices\\Stray left behind");
  // The middle of the thread's name is not known here, so only the start and the end of the line
  // are compared.
  EXPECT_EQ(leftovers[1].rfind("thread system thread ", 0), 0u) << leftovers[1];
  EXPECT_TRUE(leftovers[1].ends_with(" still running")) << leftovers[1];
  EXPECT_EQ(leftovers[2], timerText);
  EXPECT_EQ(leftovers[3], "pool tag \"Leak\": 10 bytes in 1 blocks");
  EXPECT_EQ(leftovers[4].rfind("thread object (pool tag \"Thre\"): ", 0), 0u) << leftovers[4];
  EXPECT_TRUE(leftovers[4].ends_with(" in 1 blocks")) << leftovers[4];
  KeCancelTimer(&timer);
  // Lets the thread return from its wait. The event is a notification event, so it stays set even
  // if the thread has not begun to wait yet.
  KeSetEvent(&release, 0, FALSE);
  PVOID threadObject = nullptr;
  // A wait needs the thread's object and not its handle, so a reference is taken for the wait and
  // dropped after it.
  ASSERT_EQ(ObReferenceObjectByHandle(thread, 0, *PsThreadType, KernelMode, &threadObject, nullptr), STATUS_SUCCESS);
  // The thread uses the event on this stack, so the test may not return before the thread has
  // ended.
  KeWaitForSingleObject(threadObject, Executive, KernelMode, FALSE, nullptr);
  ObDereferenceObject(threadObject);
  ZwClose(thread);
  IoDeleteSymbolicLink(&link);
  ExFreePoolWithTag(block, MakePoolTag("Leak"));
}

// A driver that waited for its thread to end but kept its reference to the
// thread's object: the machine does not shut down clean, and says which.
TEST(MachineShutdown, NamesADriversThreadWhoseObjectItStillReferences) {
  machinetest::LoadConfiguration(ServiceText("MachLeakyThread", "MachLeakyThread.sys", 1, ""));
  ntctl::ClearDebuggerCapture();
  EXPECT_EQ(StartedNames(machine::BootMachine()), (std::vector<std::string>{"MachLeakyThread"}));
  void* kept = nullptr;
  // The driver prints the address of the object it keeps. The test needs it to drop that reference
  // in the driver's place.
  ASSERT_EQ(std::sscanf(ntctl::DebuggerOutput().c_str(), "MachLeakyThread keeps thread object %p", &kept), 1)
      << ntctl::DebuggerOutput();
  const std::vector<std::string> leftovers = machine::ShutdownMachine();
  // Dropped before the checks on the report, so that a failing assertion cannot leave the
  // reference to later tests.
  ObDereferenceObject(kept);
  // One kept object gives two lines: the ended thread by name and its pool block by tag.
  ASSERT_EQ(leftovers.size(), 2u) << ::testing::PrintToString(leftovers);
  EXPECT_EQ(leftovers[0].rfind("thread system thread ", 0), 0u) << leftovers[0];
  EXPECT_TRUE(leftovers[0].ends_with(" ended but its object is still referenced")) << leftovers[0];
  EXPECT_EQ(leftovers[1].rfind("thread object (pool tag \"Thre\"): ", 0), 0u) << leftovers[1];
  EXPECT_TRUE(leftovers[1].ends_with(" in 1 blocks")) << leftovers[1];
  EXPECT_TRUE(ntctl::EndedThreadsStillReferenced().empty()) << "the dropped reference was the last";
}

}  // namespace
