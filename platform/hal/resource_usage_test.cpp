/*
 * Drives IoReportResourceUsage against the arbiter with lists laid out in memory as a driver would
 * pass them. Small builders make descriptors, ResourceList packs them into a CM_RESOURCE_LIST, and
 * the fixture's Report submits it for a driver or device and returns the conflict flag. Two tables
 * cover pairs of claims and claims against the machine's own devices. The remaining tests follow
 * claims over several reports. Claims are not directly visible here, so those tests probe with a
 * further report whose conflict flag shows what the arbiter still holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal_test_support.h"
#include "nt/io.h"
#include "nt/io_resource.h"
#include "testsupport/row_name.h"

namespace {

// Exclusive by default; the share argument also lets a test pass a disposition the reader does not
// know.
CM_PARTIAL_RESOURCE_DESCRIPTOR PortAt(ULONG start, ULONG length, UCHAR share = CmResourceShareDeviceExclusive) {
  CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
  d.Type = CmResourceTypePort;
  d.ShareDisposition = share;
  d.Flags = CM_RESOURCE_PORT_IO;
  d.u.Port.Start.QuadPart = start;
  d.u.Port.Length = length;
  return d;
}

CM_PARTIAL_RESOURCE_DESCRIPTOR MemoryAt(ULONG start, ULONG length) {
  CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
  d.Type = CmResourceTypeMemory;
  d.ShareDisposition = CmResourceShareDeviceExclusive;
  d.u.Memory.Start.QuadPart = start;
  d.u.Memory.Length = length;
  return d;
}

// The arbiter reads just the level and the share disposition; vector and affinity are filled in
// for a realistic descriptor.
CM_PARTIAL_RESOURCE_DESCRIPTOR Irq(ULONG level, UCHAR share = CmResourceShareDeviceExclusive) {
  CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
  d.Type = CmResourceTypeInterrupt;
  d.ShareDisposition = share;
  d.Flags = CM_RESOURCE_INTERRUPT_LATCHED;
  d.u.Interrupt.Level = level;
  d.u.Interrupt.Vector = level;
  d.u.Interrupt.Affinity = 0xFFFFFFFF;
  return d;
}

// All fields zero, which makes the type CmResourceTypeNull, the kind of entry the reader passes
// over.
CM_PARTIAL_RESOURCE_DESCRIPTOR Unused() { return CM_PARTIAL_RESOURCE_DESCRIPTOR{}; }

// A CM_RESOURCE_LIST with one full descriptor, laid out as drivers build it.
class ResourceList {
 public:
  explicit ResourceList(std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> partials) {
    // The size is summed from field offsets, since sizeof the structures would count the
    // descriptor already declared inside them. It stays exact, because the reader takes it as the
    // end of the list.
    size_ = static_cast<ULONG>(FIELD_OFFSET(CM_RESOURCE_LIST, List) +
                               FIELD_OFFSET(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList.PartialDescriptors) +
                               partials.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
    // ULONG elements give the buffer the alignment of the header fields. The division rounds down,
    // and the four extra words cover a remainder.
    storage_.assign(size_ / sizeof(ULONG) + 4, 0);
    auto* list = Get();
    list->Count = 1;
    list->List[0].InterfaceType = Isa;
    list->List[0].PartialResourceList.Count = static_cast<ULONG>(partials.size());
    // An empty vector may hand out a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (!partials.empty()) {
      std::memcpy(list->List[0].PartialResourceList.PartialDescriptors, partials.data(),
                  partials.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
    }
  }
  PCM_RESOURCE_LIST Get() { return reinterpret_cast<PCM_RESOURCE_LIST>(storage_.data()); }
  ULONG Size() const { return size_; }

 private:
  std::vector<ULONG> storage_;
  ULONG size_;
};

class ResourceUsageTest : public haltest::BusTest {
 protected:
  // The back pointers are required: a report for a device whose DriverObject differs from the
  // reporting driver stops the machine.
  ResourceUsageTest() {
    for (DRIVER_OBJECT* driver : {&driverA, &driverB}) *driver = DRIVER_OBJECT{};
    for (DEVICE_OBJECT* device : {&deviceA1, &deviceA2, &deviceB1}) *device = DEVICE_OBJECT{};
    deviceA1.DriverObject = &driverA;
    deviceA2.DriverObject = &driverA;
    deviceB1.DriverObject = &driverB;
  }

  // Reports for a device, or for the driver when `device` is NULL, without
  // override; answers ConflictDetected.
  BOOLEAN Report(DRIVER_OBJECT* driver, DEVICE_OBJECT* device, std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> partials,
                 BOOLEAN override = FALSE) {
    // The list is gone when Report returns, so whatever a later report collides with is the
    // arbiter's own copy.
    ResourceList list(std::move(partials));
    // Neither TRUE nor FALSE, so a call that never sets the flag fails the equality checks of the
    // two tables.
    BOOLEAN conflict = 0xEE;
    // The partials go in as the driver list or as the device list, never both, so a report touches
    // the claim of a single owner.
    const NTSTATUS status =
        device == nullptr
            ? IoReportResourceUsage(nullptr, driver, list.Get(), list.Size(), nullptr, nullptr, 0, override, &conflict)
            : IoReportResourceUsage(nullptr, driver, nullptr, 0, device, list.Get(), list.Size(), override, &conflict);
    EXPECT_EQ(status, STATUS_SUCCESS) << "a conflict is reported through ConflictDetected, not the status";
    return conflict;
  }

  // The addresses of these objects are the owner identities in the arbiter; beyond the
  // DriverObject links their contents play no part in a conflict.
  DRIVER_OBJECT driverA, driverB;
  DEVICE_OBJECT deviceA1, deviceA2, deviceB1;
};

enum class Claimant { DriverA, DeviceA1, DeviceA2, DeviceB1 };

// Two reports made in order; `conflict` is the answer expected for the second, as the first must
// go through without one.
struct ConflictCase {
  const char* what;
  Claimant first;
  std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> firstClaim;
  Claimant second;
  std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> secondClaim;
  bool conflict;
};
void PrintTo(const ConflictCase& row, std::ostream* out) { *out << row.what; }

class ConflictTest : public ResourceUsageTest, public ::testing::WithParamInterface<ConflictCase> {
 protected:
  BOOLEAN ReportAs(Claimant claimant, const std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& claim) {
    switch (claimant) {
      case Claimant::DriverA:
        return Report(&driverA, nullptr, claim);
      case Claimant::DeviceA1:
        return Report(&driverA, &deviceA1, claim);
      case Claimant::DeviceA2:
        return Report(&driverA, &deviceA2, claim);
      case Claimant::DeviceB1:
        return Report(&driverB, &deviceB1, claim);
    }
    // Reached only for a value outside the enumeration; it equals neither flag value, though the
    // ASSERT on a first claim would take it as a conflict.
    return 0xEE;
  }
};

TEST_P(ConflictTest, SecondClaimSeesTheFirst) {
  const ConflictCase& c = GetParam();
  // Stops the row here, since a first claim that was refused is not recorded and the second would
  // then have nothing to meet.
  ASSERT_FALSE(ReportAs(c.first, c.firstClaim)) << c.what << ": the first claim already conflicted";
  EXPECT_EQ(ReportAs(c.second, c.secondClaim), c.conflict ? TRUE : FALSE) << c.what;
}

// Ranges are half open. Ports 0x300 with length 8 end before 0x308, so a claim at 0x304 overlaps
// and one at 0x308 does not; memory at 0xD0000 with length 0x1000 still includes 0xD0FFF. Kinds
// never collide with each other, and sharing helps only when both sides declare it. Overlap within
// one driver is allowed between the driver level and a device, in either order, but not between
// two devices. In the last row the null entries must neither collide nor hide the real port behind
// them.
INSTANTIATE_TEST_SUITE_P(
    Claims, ConflictTest,
    ::testing::Values(
        ConflictCase{"overlapping ports of two drivers", Claimant::DeviceA1, {PortAt(0x300, 8)}, Claimant::DeviceB1,
                     {PortAt(0x304, 8)}, true},
        ConflictCase{"adjacent ports", Claimant::DeviceA1, {PortAt(0x300, 8)}, Claimant::DeviceB1,
                     {PortAt(0x308, 8)}, false},
        ConflictCase{"overlapping memory", Claimant::DeviceA1, {MemoryAt(0xD0000, 0x1000)}, Claimant::DeviceB1,
                     {MemoryAt(0xD0FFF, 0x10)}, true},
        ConflictCase{"port and memory at one address", Claimant::DeviceA1, {PortAt(0x300, 8)}, Claimant::DeviceB1,
                     {MemoryAt(0x300, 8)}, false},
        ConflictCase{"same interrupt", Claimant::DeviceA1, {Irq(5)}, Claimant::DeviceB1, {Irq(5)}, true},
        ConflictCase{"other interrupt", Claimant::DeviceA1, {Irq(5)}, Claimant::DeviceB1, {Irq(7)}, false},
        ConflictCase{"interrupt shared on both sides", Claimant::DeviceA1, {Irq(11, CmResourceShareShared)},
                     Claimant::DeviceB1, {Irq(11, CmResourceShareShared)}, false},
        ConflictCase{"interrupt shared on one side only", Claimant::DeviceA1, {Irq(11, CmResourceShareShared)},
                     Claimant::DeviceB1, {Irq(11)}, true},
        ConflictCase{"driver level and its own device", Claimant::DriverA, {PortAt(0x390, 16), Irq(10)},
                     Claimant::DeviceA1, {PortAt(0x390, 8), Irq(10)}, false},
        ConflictCase{"own device and then the driver level", Claimant::DeviceA1, {PortAt(0x390, 8)},
                     Claimant::DriverA, {PortAt(0x390, 16)}, false},
        ConflictCase{"two devices of one driver", Claimant::DeviceA1, {PortAt(0x390, 8)}, Claimant::DeviceA2,
                     {PortAt(0x390, 8)}, true},
        ConflictCase{"driver level of another driver", Claimant::DriverA, {PortAt(0x390, 16)}, Claimant::DeviceB1,
                     {PortAt(0x398, 8)}, true},
        ConflictCase{"null entries of an announced count", Claimant::DeviceA1, {Unused(), PortAt(0x300, 8)},
                     Claimant::DeviceB1, {Unused(), Unused(), PortAt(0x300, 1)}, true}),
    testsupport::NameFrom(&ConflictCase::what));

struct SeedCase {
  const char* what;
  CM_PARTIAL_RESOURCE_DESCRIPTOR claim;
  bool conflict;
};
void PrintTo(const SeedCase& row, std::ostream* out) { *out << row.what; }

class MachineClaimTest : public ResourceUsageTest, public ::testing::WithParamInterface<SeedCase> {};

// Machine claims have neither driver nor device, so the exemption for claims of one driver can
// never apply to them and they stand against any driver's report.
TEST_P(MachineClaimTest, MachineDevicesHoldTheirResources) {
  const SeedCase& c = GetParam();
  bus.SeedPortClaim("game port", 0x200, 8);
  bus.SeedInterruptClaim("sound", 7);
  EXPECT_EQ(Report(&driverA, &deviceA1, {c.claim}), c.conflict ? TRUE : FALSE) << c.what;
}

// The single ports probe the last address of a range: COM2 covers 0x2F8 to 0x2FF and the game port
// 0x200 to 0x207. Sharing interrupt 3 does not help the driver, because the COM2 claim on it is
// exclusive.
INSTANTIATE_TEST_SUITE_P(Seeds, MachineClaimTest,
                         ::testing::Values(SeedCase{"COM1 ports", PortAt(0x3F8, 8), true},
                                           SeedCase{"COM1 interrupt", Irq(4), true},
                                           SeedCase{"COM2 ports", PortAt(0x2FF, 1), true},
                                           SeedCase{"COM2 interrupt shared by the driver",
                                                    Irq(3, CmResourceShareShared), true},
                                           SeedCase{"seeded ports", PortAt(0x207, 1), true},
                                           SeedCase{"seeded interrupt", Irq(7), true},
                                           SeedCase{"free ports", PortAt(0x390, 8), false},
                                           SeedCase{"free interrupt", Irq(9), false}),
    testsupport::NameFrom(&SeedCase::what));

// Reset has to do two things: drop the game port, so that 0x200 is free, and seed COM1 again, so
// that 0x3F8 still conflicts. The second report uses another driver, which keeps it independent of
// the first.
TEST_F(ResourceUsageTest, ResetKeepsOnlyTheComPortsSeeded) {
  bus.SeedPortClaim("game port", 0x200, 8);
  bus.Reset();
  EXPECT_FALSE(Report(&driverA, &deviceA1, {PortAt(0x200, 8)}));
  EXPECT_TRUE(Report(&driverB, &deviceB1, {PortAt(0x3F8, 8)}));
}

TEST_F(ResourceUsageTest, RefusedClaimIsNotRecordedAndKeepsTheOwnersPreviousOne) {
  ASSERT_FALSE(Report(&driverA, &deviceA1, {PortAt(0x300, 8)}));
  ASSERT_FALSE(Report(&driverB, &deviceB1, {PortAt(0x390, 8)}));
  // Refused, because A1 holds 0x300. The arbiter checks before it releases, so B1's claim on 0x390
  // must survive this.
  ASSERT_TRUE(Report(&driverB, &deviceB1, {PortAt(0x300, 8)}));

  EXPECT_TRUE(Report(&driverA, &deviceA2, {PortAt(0x390, 8)})) << "the refused report dropped the previous claim";
  // A driver-level claim does not collide with the driver's own devices, so A1's hold on 0x300 to
  // 0x307 is no obstacle here. A conflict could come only from B1's refused claim having been
  // stored.
  EXPECT_FALSE(Report(&driverA, nullptr, {PortAt(0x304, 4)}))
      << "a refused claim was recorded: only driver A's own device holds 0x300";
}

TEST_F(ResourceUsageTest, OverriddenConflictIsReportedAndRecorded) {
  ASSERT_FALSE(Report(&driverA, &deviceA1, {PortAt(0x300, 8)}));
  // Override changes what is stored, not what is answered: the conflict is still reported.
  EXPECT_TRUE(Report(&driverB, &deviceB1, {PortAt(0x300, 8)}, TRUE));
  // Takes A1's claim away first. Two devices of one driver do conflict, so otherwise the next
  // check would succeed on A1's claim and prove nothing about B1's.
  ASSERT_FALSE(Report(&driverA, &deviceA1, {}, TRUE));
  EXPECT_TRUE(Report(&driverA, &deviceA2, {PortAt(0x300, 1)})) << "the overriding claim was not recorded";
}

TEST_F(ResourceUsageTest, NewReportReplacesTheOwnersClaim) {
  ASSERT_FALSE(Report(&driverA, &deviceA1, {PortAt(0x300, 8), Irq(5)}));
  ASSERT_FALSE(Report(&driverA, &deviceA1, {PortAt(0x390, 8)}));
  // Both the port and the interrupt have to be free again, as a new report replaces the whole
  // claim and does not merge with the old one.
  EXPECT_FALSE(Report(&driverB, &deviceB1, {PortAt(0x300, 8), Irq(5)})) << "the replaced claim still holds";
  // The other half of the check: the replacement at 0x390 was recorded. B1's claim is no obstacle
  // to its own driver, so the conflict comes from A1.
  EXPECT_TRUE(Report(&driverB, nullptr, {PortAt(0x390, 1)}));
}

// Each round claims something, releases it in a different way, and lets B1 take the same resource.
// B1's own claim is replaced every time, so the rounds do not disturb each other.
TEST_F(ResourceUsageTest, EmptyListReleasesInEveryForm) {
  ASSERT_FALSE(Report(&driverA, &deviceA1, {PortAt(0x300, 8)}));
  // The reader drops null entries, so this list reaches the arbiter as no ranges at all, just like
  // an empty one.
  ASSERT_FALSE(Report(&driverA, &deviceA1, {Unused(), Unused()}, TRUE));
  EXPECT_FALSE(Report(&driverB, &deviceB1, {PortAt(0x300, 8)})) << "a list of null entries did not release";

  ASSERT_FALSE(Report(&driverA, nullptr, {MemoryAt(0xD0000, 0x1000)}));
  ASSERT_FALSE(Report(&driverA, nullptr, {}));
  EXPECT_FALSE(Report(&driverB, &deviceB1, {MemoryAt(0xD0000, 0x1000)})) << "an empty driver list did not release";

  ASSERT_FALSE(Report(&driverA, &deviceA2, {Irq(9)}));
  // Starts as TRUE so that the check below shows the call wrote FALSE.
  BOOLEAN conflict = TRUE;
  // Made directly because Report always passes a list; here the device is named and its list
  // pointer is null.
  ASSERT_EQ(IoReportResourceUsage(nullptr, &driverA, nullptr, 0, &deviceA2, nullptr, 0, TRUE, &conflict),
            STATUS_SUCCESS);
  EXPECT_FALSE(conflict);
  EXPECT_FALSE(Report(&driverB, &deviceB1, {Irq(9)})) << "a NULL device list did not release";
}

TEST_F(ResourceUsageTest, ReportWithoutDriverListOrDeviceIsRefused) {
  BOOLEAN conflict = FALSE;
  // A null list means release only for a device. With no device either, the call has nothing to
  // act on and is turned down before the arbiter is reached.
  EXPECT_EQ(IoReportResourceUsage(nullptr, &driverA, nullptr, 0, nullptr, nullptr, 0, FALSE, &conflict),
            STATUS_INVALID_PARAMETER);
}

using ResourceUsageDeathTest = ResourceUsageTest;

TEST_F(ResourceUsageDeathTest, MalformedListsStop) {
  ResourceList shortList({PortAt(0x300, 8), PortAt(0x310, 8)});
  BOOLEAN conflict;
  // The size is one byte short, so the first descriptor still reads whole and the second fails the
  // bounds check. Report would pass the true size, hence the direct call.
  EXPECT_DEATH(IoReportResourceUsage(nullptr, &driverA, nullptr, 0, &deviceA1, shortList.Get(),
                                     shortList.Size() - 1, FALSE, &conflict),
               "resource list of .* bytes ends inside a record");
  CM_PARTIAL_RESOURCE_DESCRIPTOR dma{};
  dma.Type = CmResourceTypeDma;
  // A well-formed list can still stop the machine: DMA has no counterpart among the arbiter's
  // resource kinds, and passing over it silently would hide a claim.
  EXPECT_DEATH(Report(&driverA, &deviceA1, {dma}), "descriptor type 4 is not arbitrated");
  EXPECT_DEATH(Report(&driverA, &deviceA1, {PortAt(0x300, 0)}), "port range at 0x300 of length 0");
  // Disposition 7 is above CmResourceShareShared, the highest accepted value. The range itself is
  // valid, so nothing else can cause the stop.
  EXPECT_DEATH(Report(&driverA, &deviceA1, {PortAt(0x300, 8, 7)}), "share disposition 7");
}

}  // namespace
