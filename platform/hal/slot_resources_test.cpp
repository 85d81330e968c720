/*
 * Runs HalAssignSlotResources against a simulated card at bus 0, device 3, function 0, and checks
 * the returned list, the move of BAR0, ownership between two drivers and the error statuses. The
 * fixture places the card before each test, and its TearDown fails a test that leaves a block with
 * the HAL's pool tag. A test that gets a list therefore frees it, and separately gives the claim
 * back by calling IoAssignResources with a null request.
 */
#include <gtest/gtest.h>

#include "hal_test_support.h"
#include "nt/ex.h"
#include "nt/hal.h"
#include "nt/io.h"
#include "nt/io_resource.h"
#include "ntctl/pool.h"
#include "testsupport/row_name.h"

namespace {

using haltest::Slot;

// Must equal the tag the implementation allocates with, or the leak check in TearDown watches the
// wrong blocks.
const ULONG kHalTag = MakePoolTag("Hal ");
constexpr ULONG kBar0 = 0xFEB00000;
constexpr ULONG kMovedBar0 = 0xFEA00000;

// Reads the register back through HalGetBusData, independently of any resource list, so a list
// with the right address cannot hide an unwritten register.
ULONG Bar0Of(ULONG bus, ULONG slot) {
  PCI_COMMON_CONFIG config;
  EXPECT_EQ(HalGetBusData(PCIConfiguration, bus, slot, &config, sizeof config), sizeof config);
  return config.u.type0.BaseAddresses[0];
}

class SlotResourcesTest : public haltest::BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    driverA = DRIVER_OBJECT{};
    driverB = DRIVER_OBJECT{};
    card.PlaceAsPciFunction({0, 3, 0}, 0x109E, 0x0350, kBar0, 11);
  }
  void TearDown() override {
    EXPECT_EQ(ntctl::PoolBytesOutstanding(kHalTag), 0u) << "a list from HalAssignSlotResources was not freed";
    BusTest::TearDown();
  }

  // The device object is null, so the claims in these tests are made for the driver alone.
  NTSTATUS Assign(DRIVER_OBJECT* driver, ULONG bus, ULONG slot, PCM_RESOURCE_LIST* list) {
    return HalAssignSlotResources(nullptr, nullptr, driver, nullptr, PCIBus, bus, slot, list);
  }

  DRIVER_OBJECT driverA, driverB;
};

// Memory comes before the interrupt because the registers are walked first.
TEST_F(SlotResourcesTest, ListHoldsTheWindowAndTheSharedLevelInterrupt) {
  PCM_RESOURCE_LIST list = nullptr;
  ASSERT_EQ(Assign(&driverA, 0, Slot(3, 0), &list), STATUS_SUCCESS);
  ASSERT_NE(list, nullptr);
  // ExFreePool takes no tag, so without this check a list from a differently tagged block would
  // also pass TearDown.
  EXPECT_GT(ntctl::PoolBytesOutstanding(kHalTag), 0u) << "the list does not come from pool tagged \"Hal \"";

  ASSERT_EQ(list->Count, 1u);
  const CM_FULL_RESOURCE_DESCRIPTOR& full = list->List[0];
  EXPECT_EQ(full.InterfaceType, PCIBus);
  EXPECT_EQ(full.BusNumber, 0u);
  ASSERT_EQ(full.PartialResourceList.Count, 2u);
  const CM_PARTIAL_RESOURCE_DESCRIPTOR* d = full.PartialResourceList.PartialDescriptors;
  EXPECT_EQ(d[0].Type, CmResourceTypeMemory);
  EXPECT_EQ(d[0].u.Memory.Start.QuadPart, kBar0);
  EXPECT_EQ(d[0].u.Memory.Length, haltest::TestDevice::kWindowSize);
  EXPECT_EQ(d[0].ShareDisposition, CmResourceShareDeviceExclusive);
  EXPECT_EQ(d[1].Type, CmResourceTypeInterrupt);
  EXPECT_EQ(d[1].u.Interrupt.Level, 11u);
  EXPECT_EQ(d[1].u.Interrupt.Vector, 11u);
  EXPECT_EQ(d[1].ShareDisposition, CmResourceShareShared);
  EXPECT_EQ(d[1].Flags, CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE);

  ExFreePool(list);
  // A null request list releases what the driver holds; freeing the list alone does not.
  EXPECT_EQ(IoAssignResources(nullptr, nullptr, &driverA, nullptr, nullptr, nullptr), STATUS_SUCCESS);
}

TEST_F(SlotResourcesTest, ArbiterMovesBar0AndTheDeviceFollows) {
  bus.SetSlotBar0Assignment({0, 3, 0}, kMovedBar0);
  PCM_RESOURCE_LIST list = nullptr;
  ASSERT_EQ(Assign(&driverA, 0, Slot(3, 0), &list), STATUS_SUCCESS);
  EXPECT_EQ(list->List[0].PartialResourceList.PartialDescriptors[0].u.Memory.Start.QuadPart, kMovedBar0);
  ExFreePool(list);
  ASSERT_EQ(Bar0Of(0, Slot(3, 0)), kMovedBar0) << "the configuration space still shows the old BAR0";

  // As the drivers do: BAR0 changed, so assign once more; it stays put now.
  ASSERT_EQ(Assign(&driverA, 0, Slot(3, 0), &list), STATUS_SUCCESS);
  // No release lies between the two calls: a driver's own earlier claim does not conflict with its
  // new one.
  EXPECT_EQ(list->List[0].PartialResourceList.PartialDescriptors[0].u.Memory.Start.QuadPart, kMovedBar0);
  ExFreePool(list);
  EXPECT_EQ(Bar0Of(0, Slot(3, 0)), kMovedBar0);

  PHYSICAL_ADDRESS moved;
  moved.QuadPart = kMovedBar0;
  auto* window = static_cast<PULONG>(MmMapIoSpace(moved, 0x1000, MmNonCached));
  ASSERT_NE(window, nullptr);
  // The window counts in ULONGs, so + 0x80 is byte offset 0x200, well inside the 0x1000 bytes
  // mapped.
  WRITE_REGISTER_ULONG(window + 0x80, 0x1234);
  EXPECT_EQ(READ_REGISTER_ULONG(window + 0x80), 0x1234u);
  MmUnmapIoSpace(window, 0x1000);
  EXPECT_EQ(bus.UnclaimedMemoryAccesses(), 0u) << "the device does not decode its moved BAR0";
  IoAssignResources(nullptr, nullptr, &driverA, nullptr, nullptr, nullptr);
}

TEST_F(SlotResourcesTest, AssignmentIsTheOwnersClaimUntilReleased) {
  PCM_RESOURCE_LIST list = nullptr;
  ASSERT_EQ(Assign(&driverA, 0, Slot(3, 0), &list), STATUS_SUCCESS);
  // Only the memory goes back here. The claim outlives the list, which is why driverB is refused
  // next.
  ExFreePool(list);

  // The pointer value 1 is a marker and is not dereferenced; finding it unchanged shows that the
  // refused call did not write its output.
  PCM_RESOURCE_LIST second = reinterpret_cast<PCM_RESOURCE_LIST>(1);
  EXPECT_EQ(Assign(&driverB, 0, Slot(3, 0), &second), STATUS_CONFLICTING_ADDRESSES);
  EXPECT_EQ(second, reinterpret_cast<PCM_RESOURCE_LIST>(1)) << "a refused assignment handed out a list";

  // The marker serves the other way round here: a release has to overwrite it with null.
  PCM_RESOURCE_LIST released = reinterpret_cast<PCM_RESOURCE_LIST>(1);
  ASSERT_EQ(IoAssignResources(nullptr, nullptr, &driverA, nullptr, nullptr, &released), STATUS_SUCCESS);
  EXPECT_EQ(released, nullptr);
  ASSERT_EQ(Assign(&driverB, 0, Slot(3, 0), &second), STATUS_SUCCESS);
  ExFreePool(second);
  IoAssignResources(nullptr, nullptr, &driverB, nullptr, nullptr, nullptr);
}

struct FailureCase {
  const char* what;
  INTERFACE_TYPE busType;
  ULONG bus;
  ULONG slot;
  NTSTATUS status;
};
// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.what; }

class SlotFailureTest : public SlotResourcesTest, public ::testing::WithParamInterface<FailureCase> {};

// Calls the HAL directly because Assign fixes the bus type to PCIBus. The list starts as null and
// must still be null after the failure.
TEST_P(SlotFailureTest, FailsWithoutAList) {
  const FailureCase& c = GetParam();
  PCM_RESOURCE_LIST list = nullptr;
  EXPECT_EQ(HalAssignSlotResources(nullptr, nullptr, &driverA, nullptr, c.busType, c.bus, c.slot, &list), c.status)
      << c.what;
  EXPECT_EQ(list, nullptr) << c.what;
}

// Each row departs in one respect from the valid PCI bus 0, device 3, so the status can be pinned
// to that one difference.
INSTANTIATE_TEST_SUITE_P(
    Slots, SlotFailureTest,
    ::testing::Values(FailureCase{"empty slot", PCIBus, 0, Slot(4, 0), STATUS_DEVICE_DOES_NOT_EXIST},
                      FailureCase{"missing bus", PCIBus, 1, Slot(3, 0), STATUS_DEVICE_DOES_NOT_EXIST},
                      FailureCase{"ISA bus", Isa, 0, Slot(3, 0), STATUS_NOT_SUPPORTED}),
    testsupport::NameFrom(&FailureCase::what));

TEST_F(SlotResourcesTest, PoolFailureGivesInsufficientResourcesAndNoClaim) {
  ntctl::FailPoolAllocation(kHalTag, 1);
  PCM_RESOURCE_LIST list = nullptr;
  EXPECT_EQ(Assign(&driverA, 0, Slot(3, 0), &list), STATUS_INSUFFICIENT_RESOURCES);
  ntctl::ClearPoolFaults();
  // It has to be driverB: a claim left by driverA would not conflict with driverA itself and would
  // go unnoticed.
  ASSERT_EQ(Assign(&driverB, 0, Slot(3, 0), &list), STATUS_SUCCESS) << "the failed assignment left a claim";
  ExFreePool(list);
  IoAssignResources(nullptr, nullptr, &driverB, nullptr, nullptr, nullptr);
}

}  // namespace
