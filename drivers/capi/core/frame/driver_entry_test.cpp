/*
 * Starts the driver on registry configurations built in the test, with the board double answering
 * for the hardware, and checks what remains: device and link names, log texts, pop-ups, counted
 * board calls and pool use. A test sets the double's answers or swaps a seam, hands the
 * configuration to Load and calls Start, which runs DriverEntry; the answers have to be in place
 * before Start. Failures of a single controller are rows of one parameterised test, while the
 * tests with two controllers show how one result affects the next. TearDown unloads a driver that
 * is still loaded.
 */
#include "driver_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "capi_device_requests.h"
#include "frame_fixture.h"
#include "ntctl/debugger.h"
#include "system_init.h"
#include "testsupport/row_name.h"

namespace {

using frametest::Configuration;
using frametest::Controller;
using frametest::ControllerKeys;
using frametest::DriverTest;
using frametest::DriverValues;
using frametest::Dword;

class DriverEntryTest : public DriverTest {};

TEST_F(DriverEntryTest, StartsTheControllerWithDeviceLinkAndEveryStepInOrder) {
  Load(Configuration(DriverValues({"Ctrl1"}), {Controller("Ctrl1", 1, 0x1000)}));
  // The board raises its test interrupt: the ISR, in the layer's test
  // state, queues the DPC, which sets the event the test waits for.
  capiLayerSeams.testInterrupt = [](CalContext* context) -> USHORT {
    // This seam replaces the double's own, so it has to count the step itself, or the loop below
    // would find 0 calls.
    frametest::Count("CAL_TestInterrupt");
    // The seam gets only the context; CONTAINING_RECORD steps back to the extension that embeds
    // it, which the ISR takes.
    EXPECT_TRUE(NtCapiIsr(nullptr, CONTAINING_RECORD(context, CapiDeviceExtension, CalContext)));
    // 1 says that a test interrupt was raised, so the start waits for the DPC's event. The
    // double's default of 0 lets the start go on without a wait.
    return 1;
  };
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"\\Device\\CAPI201", u"\\DosDevices\\CAPI201"}));
  for (const char* step : {"DetectAdapter", "ReportAdapterResources", "CalInitLayer", "DeviceAllocResources",
                           "NtCalUpdateLayer", "CAL_InitCardHardware", "CAL_TestInterrupt", "EnableBoardInterrupts"}) {
    // operator[] yields 0 for a step that was not counted, so a skipped step fails as 0 against 1
    // and a repeated one as 2 against 1.
    EXPECT_EQ(board_.calls[step], 1) << step;
  }
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_STREQ(board_.firstLinePath, "Ctrl1\\Parameters\\Line1");
  PDEVICE_OBJECT device = driver_->DeviceObject;
  ASSERT_NE(device, nullptr);
  EXPECT_NE(device->Flags & DO_DIRECT_IO, 0u) << "reads and writes come with an MDL";
  // After the interrupt test the layer has to be in the running state, no longer in the test state
  // in which the ISR served the waiting start.
  EXPECT_EQ(static_cast<CapiDeviceExtension*>(device->DeviceExtension)->CalContext.calState, ULONG{CAL_STATE_RUNNING});
  // Called here and not left to TearDown, so that the undo steps and the pool can be checked
  // afterwards.
  Unload();
  EXPECT_EQ(board_.calls["CAL_DeinitCardHardware"], 1);
  EXPECT_EQ(board_.calls["DeviceFreeResources"], 1);
  EXPECT_EQ(board_.calls["ReleaseAdapterResources"], 1);
  frametest::ExpectPoolBackTo(poolBefore_);
}

TEST_F(DriverEntryTest, NoControllerEntriesCreateNothingAndReportNothing) {
  // SilentOperation 0 permits pop-ups, so the empty hard-error list means that nothing was
  // reported, not that a report was silenced.
  Load(Configuration({{"SilentOperation", Dword(0)}}, {}));
  EXPECT_EQ(Start(), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_TRUE(ntctl::HardErrors().empty());
}

TEST_F(DriverEntryTest, MissingCapiDeviceEndsTheControllerLoop) {
  auto first = Controller("Ctrl1", 1, 0x1000);
  first.board["CapiDevice"] = "";
  Load(Configuration(DriverValues({"Ctrl1", "Ctrl2"}), {first, Controller("Ctrl2", 2, 0x1000)}));
  EXPECT_EQ(Start(), STATUS_UNSUCCESSFUL);
  // Ctrl2 is a complete controller, so zero detections show that the loop stopped at Ctrl1. This
  // stop leaves no log text, unlike the failures in the table below.
  EXPECT_EQ(board_.calls["DetectAdapter"], 0) << "the second controller must not be tried";
  EXPECT_TRUE(LogTexts().empty());
}

TEST_F(DriverEntryTest, CapiDeviceValueNamesTheDeviceAndLink) {
  // Number 3 differs from the entry's position in the list, so a name derived from the loop's
  // count would not give CAPI203.
  Load(Configuration(DriverValues({"Ctrl1"}), {Controller("Ctrl1", 3, 0x1000)}));
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"\\Device\\CAPI203", u"\\DosDevices\\CAPI203"}));
}

// One failing step of a single controller: its text and the load's status.
struct FailureCase {
  const char* label;
  // Runs before Load and Start; changes the controller's registry values, the double's answers or
  // the I/O faults so that one step fails.
  std::function<void(ControllerKeys&, frametest::BoardDouble&)> arrange;
  // The log text; the pop-up is expected to show the same text behind its prefix.
  const char16_t* text;
  NTSTATUS status;
};
// gtest prints a row through this function; without it a failure would show the struct's raw
// bytes.
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.label; }

class ControllerFailureTest : public DriverTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ControllerFailureTest, ReportsItsTextFailsTheLoadAndLeavesNothing) {
  const FailureCase& c = GetParam();
  auto controller = Controller("Ctrl1", 1, 0x1000);
  c.arrange(controller, board_);
  // The driver values are written out here to have SilentOperation 0; with those of DriverValues
  // no pop-up would come.
  Load(Configuration({{"SilentOperation", Dword(0)}, {"Controllers", testsupport::MultiSzValue({"Ctrl1"})}}, {controller}));
  EXPECT_EQ(static_cast<ULONG>(Start()), static_cast<ULONG>(c.status));
  // Exactly one text: when no controller starts, the summary about adapters that could not be
  // initialized does not follow.
  EXPECT_EQ(LogTexts(), std::vector<std::u16string>{c.text});
  ASSERT_EQ(ntctl::HardErrors().size(), 1u);
  EXPECT_EQ(ntctl::HardErrors()[0].Text, u"Ondrick: " + std::u16string(c.text));
  EXPECT_TRUE(Names().empty()) << "a failed controller leaves no device or link";
  frametest::ExpectPoolBackTo(poolBefore_);
}

void SetValue(ControllerKeys& controller, const char* name, const std::string& value) { controller.board[name] = value; }

// Detection answers 1 and 3 share a status but differ in text. The InterruptTest row answers 1
// without raising an interrupt, so the start waits on the real clock until its 1 s limit has
// passed. Faults armed by the last two rows are cleared in TearDown.
INSTANTIATE_TEST_SUITE_P(
    Steps, ControllerFailureTest,
    ::testing::Values(
        FailureCase{"ReadError", [](ControllerKeys& c, auto&) { c.line["SPID1"] = ""; }, u"Error reading registry",
                    STATUS_UNSUCCESSFUL},
        FailureCase{"CardType", [](ControllerKeys& c, auto&) { SetValue(c, "CardType", Dword(0x1001)); },
                    u"Invalid CardType", STATUS_UNSUCCESSFUL},
        FailureCase{"CardClass", [](ControllerKeys& c, auto&) { SetValue(c, "CardType", Dword(0x3000)); },
                    u"Invalid CardClass", STATUS_UNSUCCESSFUL},
        FailureCase{"NotDetected", [](ControllerKeys&, frametest::BoardDouble& b) { b.detection = 1; },
                    u"Adapter cannot be detected", STATUS_ADAPTER_HARDWARE_ERROR},
        FailureCase{"NotInitialised", [](ControllerKeys&, frametest::BoardDouble& b) { b.detection = 3; },
                    u"Adapter cannot be initialized", STATUS_ADAPTER_HARDWARE_ERROR},
        FailureCase{"ResourceConflict", [](ControllerKeys&, frametest::BoardDouble& b) { b.reported = 0; },
                    u"Resource conflict", STATUS_INSUFFICIENT_RESOURCES},
        FailureCase{"CalInitLayer", [](ControllerKeys&, frametest::BoardDouble& b) { b.layer = 0; },
                    u"CalInitLayer failed", STATUS_ADAPTER_HARDWARE_ERROR},
        FailureCase{"AllocResources", [](ControllerKeys&, frametest::BoardDouble& b) { b.allocated = 0; },
                    u"DriverEntry - DeviceAllocResources failed", STATUS_INSUFFICIENT_RESOURCES},
        FailureCase{"UpdateLayer", [](ControllerKeys&, frametest::BoardDouble& b) { b.updated = 0; },
                    u"DriverInit - NtCalUpdateLayer failed", STATUS_INSUFFICIENT_RESOURCES},
        FailureCase{"CardHardware", [](ControllerKeys&, frametest::BoardDouble& b) { b.cardHardware = 0; },
                    u"CAL_InitCardHardware failed", STATUS_INSUFFICIENT_RESOURCES},
        FailureCase{"InterruptTest",
                    [](ControllerKeys&, frametest::BoardDouble& b) { b.interruptTest = 1; },
                    u"TestIntToPc failed", STATUS_INSUFFICIENT_RESOURCES},
        FailureCase{"DeviceCreation", [](ControllerKeys&, auto&) { ntctl::FailIoCall(ntctl::IoFault::CreateDevice); },
                    u"Couldn't create CAPI device", STATUS_UNSUCCESSFUL},
        FailureCase{"LinkCreation",
                    [](ControllerKeys&, auto&) { ntctl::FailIoCall(ntctl::IoFault::CreateSymbolicLink); },
                    u"Couldn't create symbolic link", STATUS_UNSUCCESSFUL}),
    testsupport::NameFrom(&FailureCase::label));

TEST_F(DriverEntryTest, SilentOperationSuppressesEveryPopUp) {
  board_.detection = 1;
  // The same failure as in the NotDetected row, but with the settings of DriverValues: the log
  // entry stays and only the pop-up goes.
  Load(Configuration(DriverValues({"Ctrl1"}), {Controller("Ctrl1", 1, 0x1000)}));
  EXPECT_EQ(static_cast<ULONG>(Start()), static_cast<ULONG>(STATUS_ADAPTER_HARDWARE_ERROR));
  EXPECT_EQ(LogTexts(), std::vector<std::u16string>{u"Adapter cannot be detected"});
  EXPECT_TRUE(ntctl::HardErrors().empty());
}

TEST_F(DriverEntryTest, ResourceConflictOfAPlugAndPlayBoardSilencesTheBoardFirst) {
  board_.reported = 0;
  Load(Configuration(DriverValues({"Ctrl1"}), {Controller("Ctrl1", 1, 0x1003)}));
  // The status is not looked at here; the ResourceConflict row pins it for card type 0x1000. This
  // test is about the undo steps for type 0x1003.
  Start();
  EXPECT_EQ(board_.calls["IsaPnpConfigure"], 1);
  EXPECT_EQ(board_.calls["DeviceFreeResources"], 0) << "nothing was allocated";
}

TEST_F(DriverEntryTest, SecondControllerIsRefusedAndTheFirstRunsOn) {
  Load(Configuration(DriverValues({"Ctrl1", "Ctrl2"}), {Controller("Ctrl1", 1, 0x1000), Controller("Ctrl2", 2, 0x1000)}));
  // One started controller is enough for the load to succeed; the refusal of the second shows only
  // in the two log texts, its own and then the summary.
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(LogTexts(), (std::vector<std::u16string>{u"Only one ISDN adapter is supported by this driver",
                                                     u"One or more ISDN adapters could not be initialized"}));
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"\\Device\\CAPI201", u"\\DosDevices\\CAPI201"}));
  // The double hands out a single adapter record, so a second CalInitLayer would initialise the
  // one the running controller uses.
  EXPECT_EQ(board_.calls["CalInitLayer"], 1) << "the first controller's adapter record must stay untouched";
  // The refusal comes before detection, so the second controller's hardware is not approached at
  // all.
  EXPECT_EQ(board_.calls["DetectAdapter"], 1);
}

TEST_F(DriverEntryTest, FailedControllerHoldsNoAdapterRecordSoTheNextIsTried) {
  board_.layer = 0;
  Load(Configuration(DriverValues({"Ctrl1", "Ctrl2"}), {Controller("Ctrl1", 1, 0x1000), Controller("Ctrl2", 2, 0x1000)}));
  EXPECT_EQ(static_cast<ULONG>(Start()), static_cast<ULONG>(STATUS_ADAPTER_HARDWARE_ERROR));
  // Two calls show that the loop went on after the first failure and that Ctrl2 was not refused as
  // a second adapter. With neither started, the log holds the two failures and no summary.
  EXPECT_EQ(board_.calls["CalInitLayer"], 2) << "a controller that failed holds no adapter record";
  EXPECT_EQ(LogTexts(), (std::vector<std::u16string>{u"CalInitLayer failed", u"CalInitLayer failed"}));
}

TEST_F(DriverEntryTest, FirstControllerFailingAndSecondStartingLoadsWithTheSummaryText) {
  auto first = Controller("Ctrl1", 1, 0x3000);
  Load(Configuration(DriverValues({"Ctrl1", "Ctrl2"}), {first, Controller("Ctrl2", 2, 0x1000)}));
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(LogTexts(), (std::vector<std::u16string>{u"Invalid CardClass",
                                                     u"One or more ISDN adapters could not be initialized"}));
  // The failed Ctrl1 leaves no CAPI201 behind; the names come from the second controller's own
  // number.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"\\Device\\CAPI202", u"\\DosDevices\\CAPI202"}));
}

TEST_F(DriverEntryTest, PcCardStartsWithoutTheInterruptTest) {
  // This card type is started with six more DWORD values in its board key, which the controllers
  // of the other tests do without.
  auto controller = Controller("Ctrl1", 1, 0x110D);
  for (const char* name : {"PCCARDAttributeMemoryAddress", "PCCARDAttributeMemoryOffset", "PCCARDAttributeMemorySize",
                           "IoBaseAddress_1", "IoLength_1", "IoLength"}) {
    controller.board[name] = Dword(0x10);
  }
  board_.interruptTest = 1;  // would fail the start if it ran
  Load(Configuration(DriverValues({"Ctrl1"}), {controller}));
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  // The zero count shows that the step was skipped, not passed: with interruptTest at 1 and no
  // interrupt raised, it would have failed as in the InterruptTest row.
  EXPECT_EQ(board_.calls["CAL_TestInterrupt"], 0);
}

TEST_F(DriverEntryTest, InitialBreakpointBreaksOnceBeforeAnyDevice) {
  // Without a debugger the platform stops at a break; the test attaches one.
  ntctl::SetDebuggerAttached(true);
  ntctl::ClearDebuggerCapture();
  Load(Configuration({{"InitialBreakpoint", Dword(1)}, {"Controllers", testsupport::MultiSzValue({"Ctrl1"})}},
                     {Controller("Ctrl1", 1, 0x1000)}));
  // Static storage lets the lambda below write to it without a capture.
  static std::size_t breaksAtDetection;
  // Replaces the double's detection and answers 0, its success value, so the start goes on after
  // the number of breaks so far has been noted.
  adapterSeams.detectAdapter = [](CapiDeviceExtension*, DetectionState*, PCUNICODE_STRING) -> ULONG {
    breaksAtDetection = ntctl::BreakpointCount();
    return 0;
  };
  // A static keeps its value when the test is repeated in one process, so it is reset before the
  // start.
  breaksAtDetection = 0;
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  // 1 at detection and still 1 at the end: the break came before the controllers and was not
  // repeated.
  EXPECT_EQ(ntctl::BreakpointCount(), 1u);
  EXPECT_EQ(breaksAtDetection, 1u) << "the break comes before the controllers";
  ntctl::SetDebuggerAttached(false);
}

TEST_F(DriverEntryTest, NoBreakWithInitialBreakpointZero) {
  // Drops breaks captured earlier, so the zero below speaks for this load alone.
  ntctl::ClearDebuggerCapture();
  Load(Configuration(DriverValues({"Ctrl1"}), {Controller("Ctrl1", 1, 0x1000)}));
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(ntctl::BreakpointCount(), 0u);
}

}  // namespace
