/*
 * Checks what the HAL answers about configuration space, address translation, interrupt vectors
 * and bus descriptions on a machine with two PCI buses. The fixture puts one card at bus 1, device
 * 4, function 2, and the table-driven suites derive from it and share that layout. Expected
 * answers follow from it: PCI buses 0 and 1 exist and bus 2 does not, unless a test changes the
 * count. The bus is one shared object, which the base fixture resets before and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hal_test_support.h"
#include "nt/hal.h"
#include "nt/io_resource.h"
#include "ntctl/interrupt_line.h"
#include "testsupport/row_name.h"

namespace {

using haltest::Slot;

class BusDataTest : public haltest::BusTest {
 protected:
  void SetUp() override {
    // The reset in the base SetUp puts the bus count back to 1, so it comes first, and the count
    // must be 2 before a card can go on bus 1.
    BusTest::SetUp();
    bus.SetPciBusCount(2);
    card.PlaceAsPciFunction({1, 4, 2}, 0x109E, 0x0350, 0xFEB00000, 11);
  }
};

TEST_F(BusDataTest, PresentFunctionGivesItsConfigurationSpace) {
  PCI_COMMON_CONFIG config;
  std::memset(&config, 0, sizeof config);
  EXPECT_EQ(HalGetBusData(PCIConfiguration, 1, Slot(4, 2), &config, sizeof config), 256u);
  EXPECT_EQ(config.VendorID, 0x109E);
  EXPECT_EQ(config.DeviceID, 0x0350);
  EXPECT_EQ(config.u.type0.BaseAddresses[0], 0xFEB00000u);
  EXPECT_EQ(config.u.type0.InterruptLine, 11);
  const std::vector<UCHAR> bytes(reinterpret_cast<PUCHAR>(&config), reinterpret_cast<PUCHAR>(&config) + 256);
  // The fixture fills the space with a running pattern, so a byte skipped or out of place shows
  // even outside the named fields.
  EXPECT_EQ(bytes, card.ConfigBytes());
}

TEST_F(BusDataTest, ShortReadGivesTheBytesAskedFor) {
  ULONG ids = 0;
  EXPECT_EQ(HalGetBusData(PCIConfiguration, 1, Slot(4, 2), &ids, 4), 4u);
  // Little-endian: the vendor id 0x109E fills the low half and the device id the high half.
  EXPECT_EQ(ids, 0x0350109Eu);
}

struct AbsentCase {
  const char* what;
  ULONG bus;
  ULONG slot;
  ULONG answer;
  USHORT vendor;  // what the first two bytes hold afterwards
};
void PrintTo(const AbsentCase& row, std::ostream* out) { *out << row.what; }

class BusDataAbsentTest : public BusDataTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(BusDataAbsentTest, AnswersAsThePlatformDoes) {
  const AbsentCase& c = GetParam();
  UCHAR buffer[256];
  // The fill shows what the call wrote: 0xA5A5 left in the vendor id means nothing was stored.
  std::memset(buffer, 0xA5, sizeof buffer);
  EXPECT_EQ(HalGetBusData(PCIConfiguration, c.bus, c.slot, buffer, sizeof buffer), c.answer) << c.what;
  USHORT vendor;
  std::memcpy(&vendor, buffer, sizeof vendor);
  EXPECT_EQ(vendor, c.vendor) << c.what;
  EXPECT_EQ(buffer[2], 0xA5) << c.what << ": bytes after the vendor id were written";
}

// The card occupies function 2 only, so function 0 of the same device counts as an empty slot. Bus
// 2 is the first beyond the fixture's count and gives 0 with the buffer untouched, unlike the 2
// for an empty slot.
INSTANTIATE_TEST_SUITE_P(
    Slots, BusDataAbsentTest,
    ::testing::Values(AbsentCase{"empty device on an existing bus", 1, Slot(5, 0), 2, 0xFFFF},
                      AbsentCase{"another function of a present device", 1, Slot(4, 0), 2, 0xFFFF},
                      AbsentCase{"empty slot on bus 0", 0, Slot(4, 2), 2, 0xFFFF},
                      AbsentCase{"bus beyond the last", 2, Slot(4, 2), 0, 0xA5A5}),
    testsupport::NameFrom(&AbsentCase::what));

// EXPECT_DEATH runs the call in a child process and matches the text against its error output, so
// the stop does not end the test program.
TEST_F(BusDataTest, SetBusDataStops) {
  UCHAR value = 0;
  EXPECT_DEATH(HalSetBusData(PCIConfiguration, 1, Slot(4, 2), &value, 1), "HalSetBusData");
}

struct TranslationCase {
  const char* name;
  INTERFACE_TYPE interfaceType;
  ULONG bus;
  BOOLEAN exists;
};
void PrintTo(const TranslationCase& row, std::ostream* out) { *out << row.name; }

class TranslationTest : public BusDataTest, public ::testing::WithParamInterface<TranslationCase> {};

TEST_P(TranslationTest, IdentityOnExistingBusesFalseElsewhere) {
  const TranslationCase& c = GetParam();
  for (ULONG space : {0u, 1u}) {
    PHYSICAL_ADDRESS in;
    in.QuadPart = space == 0 ? 0xFEB00000 : 0x300;
    PHYSICAL_ADDRESS out;
    // A start value that neither input has, so an output left unwritten cannot pass for the
    // identity.
    out.QuadPart = -1;
    ULONG addressSpace = space;
    EXPECT_EQ(HalTranslateBusAddress(c.interfaceType, c.bus, in, &addressSpace, &out), c.exists)
        << "interface " << c.interfaceType << " bus " << c.bus;
    if (c.exists) {
      EXPECT_EQ(out.QuadPart, in.QuadPart);
      EXPECT_EQ(addressSpace, space);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Buses, TranslationTest,
                         ::testing::Values(TranslationCase{"Isa0", Isa, 0, TRUE}, TranslationCase{"Isa1", Isa, 1, FALSE},
                                           TranslationCase{"Pci0", PCIBus, 0, TRUE},
                                           TranslationCase{"Pci1", PCIBus, 1, TRUE},
                                           TranslationCase{"Pci2", PCIBus, 2, FALSE},
                                           TranslationCase{"Eisa0", Eisa, 0, FALSE}),
                         testsupport::RowName());

TEST_F(BusDataTest, TranslationFaultFailsTheArmedCallOnly) {
  PHYSICAL_ADDRESS in;
  in.QuadPart = 0xD0000;
  PHYSICAL_ADDRESS out;
  ULONG space = 0;
  // The three calls are identical, so only the countdown can fail the middle one; the third shows
  // that it fires once.
  bus.FailTranslation(2);
  EXPECT_TRUE(HalTranslateBusAddress(Isa, 0, in, &space, &out));
  EXPECT_FALSE(HalTranslateBusAddress(Isa, 0, in, &space, &out));
  EXPECT_TRUE(HalTranslateBusAddress(Isa, 0, in, &space, &out));
}

struct VectorCase {
  const char* name;
  INTERFACE_TYPE interfaceType;
  ULONG bus;
  ULONG level;
  ULONG vector;
  KIRQL irql;
  KAFFINITY affinity;
};
void PrintTo(const VectorCase& row, std::ostream* out) { *out << row.name; }

class InterruptVectorTest : public BusDataTest, public ::testing::WithParamInterface<VectorCase> {};

TEST_P(InterruptVectorTest, MapsTheLineToAFixedVectorAndDirql) {
  const VectorCase& c = GetParam();
  // Filled so that the zeros expected for a line without a vector must really be written.
  KIRQL irql = 0xEE;
  KAFFINITY affinity = 0xEE;
  EXPECT_EQ(HalGetInterruptVector(c.interfaceType, c.bus, c.level, c.level, &irql, &affinity), c.vector)
      << "interface " << c.interfaceType << " level " << c.level;
  EXPECT_EQ(irql, c.irql);
  EXPECT_EQ(affinity, c.affinity);
}

INSTANTIATE_TEST_SUITE_P(Lines, InterruptVectorTest,
                         ::testing::Values(VectorCase{"IsaLine5", Isa, 0, 5, 0x35, 22, 1},
                                           VectorCase{"IsaLine0", Isa, 0, 0, 0x30, 27, 1},
                                           VectorCase{"IsaLine15", Isa, 0, 15, 0x3F, 12, 1},
                                           VectorCase{"Pci1Line11", PCIBus, 1, 11, 0x3B, 16, 1},
                                           VectorCase{"IsaLine16IsNone", Isa, 0, 16, 0, 0, 0},
                                           VectorCase{"Pci2IsNoBus", PCIBus, 2, 11, 0, 0, 0},
                                           VectorCase{"Isa1IsNoBus", Isa, 1, 5, 0, 0, 0}),
                         testsupport::RowName());

// Ties the line a device raises to the vector a driver is given for it.
TEST_F(BusDataTest, IrqLineIsTheLineOfTheVector) {
  KIRQL irql;
  KAFFINITY affinity;
  EXPECT_EQ(bus.IrqLine(7).Vector(), HalGetInterruptVector(Isa, 0, 7, 7, &irql, &affinity));
}

struct BusVisit {
  std::vector<ULONG> buses;
  std::vector<std::u16string> paths;
  NTSTATUS answer = STATUS_SUCCESS;
};

NTSTATUS CountBus(PVOID context, PUNICODE_STRING pathName, INTERFACE_TYPE busType, ULONG busNumber,
                  PKEY_VALUE_FULL_INFORMATION*, CONFIGURATION_TYPE, ULONG, PKEY_VALUE_FULL_INFORMATION*,
                  CONFIGURATION_TYPE, ULONG, PKEY_VALUE_FULL_INFORMATION*) {
  auto* visit = static_cast<BusVisit*>(context);
  EXPECT_EQ(busType, PCIBus);
  visit->buses.push_back(busNumber);
  // Length counts bytes, and the buffer lasts only as long as the callout, so the text is copied
  // out.
  visit->paths.emplace_back(pathName->Buffer, pathName->Length / sizeof(WCHAR));
  return visit->answer;
}

TEST_F(BusDataTest, DeviceDescriptionCallsOncePerPciBus) {
  bus.SetPciBusCount(3);
  INTERFACE_TYPE type = PCIBus;
  BusVisit visit;
  EXPECT_EQ(IoQueryDeviceDescription(&type, nullptr, nullptr, nullptr, nullptr, nullptr, CountBus, &visit),
            STATUS_SUCCESS);
  EXPECT_EQ(visit.buses, (std::vector<ULONG>{0, 1, 2}));
  ASSERT_EQ(visit.paths.size(), 3u);
  EXPECT_NE(visit.paths[0], visit.paths[1]) << "two buses described at one path";
}

TEST_F(BusDataTest, DeviceDescriptionOfOneBusAndOfNone) {
  INTERFACE_TYPE type = PCIBus;
  ULONG second = 1;
  BusVisit visit;
  EXPECT_EQ(IoQueryDeviceDescription(&type, &second, nullptr, nullptr, nullptr, nullptr, CountBus, &visit),
            STATUS_SUCCESS);
  EXPECT_EQ(visit.buses, (std::vector<ULONG>{1}));

  // No bus 5 exists, so the callout is not run and the initial not-found status is returned.
  ULONG missing = 5;
  BusVisit none;
  EXPECT_EQ(IoQueryDeviceDescription(&type, &missing, nullptr, nullptr, nullptr, nullptr, CountBus, &none),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_TRUE(none.buses.empty());
}

TEST_F(BusDataTest, DeviceDescriptionEndsAtAFailingCallout) {
  INTERFACE_TYPE type = PCIBus;
  BusVisit visit;
  visit.answer = STATUS_UNSUCCESSFUL;
  EXPECT_EQ(IoQueryDeviceDescription(&type, nullptr, nullptr, nullptr, nullptr, nullptr, CountBus, &visit),
            STATUS_UNSUCCESSFUL);
  // A second entry would mean the walk went on after the failure.
  EXPECT_EQ(visit.buses, (std::vector<ULONG>{0}));
}

}  // namespace
