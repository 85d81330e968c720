// The driver started on a configuration from the registry, with a test
// double of the board behind the hardware seams: every step succeeds unless
// a test says otherwise, and the calls are counted.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "adapter_record.h"
#include "adapter_seams.h"
#include "app_table.h"
#include "cal_operations.h"
#include "capi/capi_message.h"
#include "capi_builders.h"
#include "capi_device_extension.h"
#include "capi_layer_seams.h"
#include "driver_entry.h"
#include "driver_settings.h"
#include "forward_seams.h"
#include "interrupt_exclusion.h"
#include "layer_registry.h"
#include "nt/ex.h"
#include "ntctl/clock.h"
#include "ntctl/error_log.h"
#include "ntctl/io_faults.h"
#include "ntctl/io_machine.h"
#include "ntctl/pool.h"
#include "registry_config.h"
#include "registry_fixture.h"
#include "stack_mutex.h"
#include "stack_ring.h"
#include "sync_call.h"
#include "testsupport/virtual_clock.h"
#include "timer_service.h"

namespace frametest {

// What the board double answers and what it was asked.
struct BoardDouble {
  // 0 means found and ready; the failure tests use 1 for a board not detected and 3 for one not
  // initialised.
  ULONG detection = 0;
  // From here to cardHardware the sense is the reverse of detection: 1 is success and 0 makes the
  // step fail.
  ULONG reported = 1;
  ULONG layer = 1;
  ULONG allocated = 1;
  ULONG updated = 1;
  ULONG cardHardware = 1;
  USHORT interruptTest = 0;  // 1: the board raises its test interrupt
  bool interruptArrives = true;
  // Keyed by the step's name as given to Count; a name not yet counted reads as 0.
  std::map<std::string, int> calls;
  // The calInitLayer seam passes its address to CAL_InitContext, so it has to exist until the
  // driver is unloaded.
  AdapterRecord adapter{};
  // The firstLinePath seam returns this buffer; after a start it holds the first line's registry
  // path, such as Ctrl1\Parameters\Line1.
  char firstLinePath[kFirstLinePathBytes] = {};
};

// The running test's double. The seams capture nothing and reach it through this pointer, so it
// must be set before the driver starts and stay set until the unload is done.
inline BoardDouble* board = nullptr;

inline void Count(const char* step) { ++board->calls[step]; }

inline void InstallBoardDouble() {
  // Emptied first, so a seam that an earlier test replaced does not carry over.
  adapterSeams = {};
  adapterSeams.detectAdapter = [](CapiDeviceExtension*, DetectionState*, PCUNICODE_STRING) {
    Count("DetectAdapter");
    return board->detection;
  };
  adapterSeams.reportAdapterResources = [](PDRIVER_OBJECT, PDEVICE_OBJECT) {
    Count("ReportAdapterResources");
    return board->reported;
  };
  adapterSeams.releaseAdapterResources = [](PDRIVER_OBJECT, PDEVICE_OBJECT) -> BOOLEAN {
    Count("ReleaseAdapterResources");
    return TRUE;
  };
  adapterSeams.isaPnpConfigure = [](CapiDeviceExtension*, ULONG, ULONG) { Count("IsaPnpConfigure"); };
  adapterSeams.calInitLayer = [](CalContext* context, ControllerConfig* config) {
    Count("CalInitLayer");
    // Runs whatever the answer is: with layer 0 the context has already been given the adapter
    // record when the driver learns of the failure, so the tests can see whether the driver lets
    // go of it.
    CAL_InitContext(context, config->CardKind, &board->adapter);
    return board->layer;
  };
  adapterSeams.deviceAllocResources = [](PDEVICE_OBJECT) {
    Count("DeviceAllocResources");
    return board->allocated;
  };
  adapterSeams.deviceFreeResources = [](PDEVICE_OBJECT) -> BOOLEAN {
    Count("DeviceFreeResources");
    return TRUE;
  };
  adapterSeams.ntCalUpdateLayer = [](CapiDeviceExtension*) {
    Count("NtCalUpdateLayer");
    return board->updated;
  };
  adapterSeams.enableBoardInterrupts = [](CapiDeviceExtension*) { Count("EnableBoardInterrupts"); };
  adapterSeams.firstLinePath = [](AdapterRecord*) { return board->firstLinePath; };

  capiLayerSeams = {};
  capiLayerSeams.controllerNumber = [](AdapterRecord*) -> USHORT { return 1; };
  capiLayerSeams.cardIdText = [](AdapterRecord*) { return "PC/1234567890"; };
  capiLayerSeams.initCardHardware = [](ControllerConfig*, CalContext*) {
    Count("CAL_InitCardHardware");
    return board->cardHardware;
  };
  capiLayerSeams.deinitCardHardware = [](ControllerConfig*, CalContext*) -> ULONG {
    Count("CAL_DeinitCardHardware");
    return 1;
  };
  // Only answers and raises nothing: with interruptTest 1 the driver waits for an interrupt that
  // does not come. A test that wants it to arrive installs its own seam after SetUp.
  capiLayerSeams.testInterrupt = [](CalContext*) -> USHORT {
    Count("CAL_TestInterrupt");
    return board->interruptTest;
  };
  // Knows controller 1 alone, the number that the controllerNumber seam reports.
  capiLayerSeams.controllerPresent = [](ULONG controller) -> BOOLEAN { return controller == 1; };
}

// The message kernel as a freshly loaded driver has it, on the real clock
// (the interrupt test waits on it).
inline void ResetDriverState() {
  testsupport::UseRealClock();
  StackMutexInit();
  SyncCallInit();
  LayerRegistryInit();
  StackRingInit();
  TimerTableInit();
  forwardSeams = {};
  SetStackInterrupt(nullptr);
  driverSettings = {};
}

inline std::map<ULONG, std::size_t> PoolSnapshot() { return ntctl::PoolSnapshot(); }

// Prints the entries that changed, so a leak can be traced from the failure message.
inline void ExpectPoolBackTo(const std::map<ULONG, std::size_t>& before) {
  EXPECT_TRUE(ntctl::PoolChangedSince(before).empty()) << ::testing::PrintToString(ntctl::PoolChangedSince(before));
}

// A test calls Load and then Start. After a successful Start the driver stays loaded until the
// test calls Unload or TearDown does.
class DriverTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    board = &board_;
    ResetDriverState();
    InstallBoardDouble();
    ntctl::ClearErrorLog();
    ntctl::ClearHardErrors();
    // Taken last, so that what the set-up itself allocated belongs to the base and is not counted
    // as a leak.
    poolBefore_ = PoolSnapshot();
  }
  void TearDown() override {
    // Has to come first: the unload still calls seams, which count through the board pointer, and
    // both are cleared below.
    if (driver_ != nullptr) Unload();
    ntctl::ClearIoFaults();
    ntctl::ClearErrorLog();
    ntctl::ClearHardErrors();
    adapterSeams = {};
    capiLayerSeams = {};
    board = nullptr;
    RegistryTest::TearDown();
  }

  NTSTATUS Start() {
    PDRIVER_OBJECT driver = nullptr;
    const NTSTATUS status = ntctl::LoadDriver(u"Sorvant", DriverEntry, &driver);
    // After a failed load the pointer stays null, so TearDown does not try to unload.
    if (NT_SUCCESS(status)) driver_ = driver;
    return status;
  }

  void Unload() {
    ntctl::UnloadDriver(driver_);
    // Keeps TearDown from unloading a second time.
    driver_ = nullptr;
    EXPECT_TRUE(ntctl::ListNamespace().empty()) << "a device or link outlived the unload";
  }

  static std::vector<std::u16string> LogTexts() {
    std::vector<std::u16string> texts;
    for (const ntctl::ErrorLogRecord& entry : ntctl::ErrorLogEntries()) {
      // An entry without strings gives an empty text and is not dropped, so the number of texts
      // equals the number of log entries.
      texts.push_back(entry.Strings.empty() ? u"" : entry.Strings[0]);
    }
    return texts;
  }

  static std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (const ntctl::NamespaceEntry& entry : ntctl::ListNamespace()) names.push_back(entry.Name);
    return names;
  }

  BoardDouble board_;
  PDRIVER_OBJECT driver_ = nullptr;
  std::map<ULONG, std::size_t> poolBefore_;
};

}  // namespace frametest
