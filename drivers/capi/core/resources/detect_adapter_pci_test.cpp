// The PCI scan of detection over simulated bridge boards on the machine's
// buses: each detection takes the next board from where the last one was
// found, settles its resources from its configuration space, and skips
// functions of another identity.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "adapter_resources.h"
#include "boards/board_host.h"
#include "boards/board_set.h"
#include "capi_device_test_support.h"
#include "nt/hal.h"
#include "nt/rtl.h"
#include "testsupport/row_name.h"

namespace restest {
namespace {

// Written in 16-bit units like the driver's WCHAR, so the casts to and from PCWSTR keep the text
// intact.
constexpr char16_t kRegistryPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Sorvant";

// A PCI function that is not the driver's board: its identity and nothing
// else.
class OtherPciFunction : public ntctl::BusDevice {
 public:
  // Configuration space holds the two identity words low byte first: vendor 0x109E is stored as
  // 0x9E at offset 0 and 0x10 at offset 1, with the device word after it at offsets 2 and 3.
  OtherPciFunction(USHORT vendor, USHORT device) {
    space_[0] = static_cast<UCHAR>(vendor);
    space_[1] = static_cast<UCHAR>(vendor >> 8);
    space_[2] = static_cast<UCHAR>(device);
    space_[3] = static_cast<UCHAR>(device >> 8);
  }
  // All ones, as a read that no device answers gives on a PC bus.
  ULONG ReadPort(USHORT, ULONG) override { return 0xFFFFFFFF; }
  void WritePort(USHORT, ULONG, ULONG) override {}
  // Every byte past the identity reads as zero, so such a function shows no BAR and no interrupt
  // line.
  UCHAR ReadConfig(ULONG offset) override { return offset < space_.size() ? space_[offset] : 0; }
  void WriteConfig(ULONG, UCHAR) override {}
  const char* Name() const override { return "other PCI function"; }

 private:
  std::array<UCHAR, 256> space_{};
};

// Where a board is placed and, through ExpectTaken, what detection must report for it. The device
// number doubles as the slot number: a PCI slot number carries the device in its low five bits,
// and with function 0 the two are equal.
struct PlacedBridge {
  ULONG bus;
  ULONG device;
  ULONG window;
  ULONG irq;
};

// Holds one driver and one scan position for the whole test, so repeated Detect calls continue the
// same scan as successive controllers would.
class PciScanTest : public BusFixture {
 protected:
  void SetUp() override {
    BusFixture::SetUp();
    driver = std::make_unique<TestDriver>(u"ResPciScan");
    ASSERT_NE(driver->device, nullptr);
    InitDetectionState(&state);
  }
  // Placed functions and boards go first, then the driver, and the base fixture last because it
  // was set up first.
  void TearDown() override {
    others.clear();
    boards.reset();
    driver.reset();
    BusFixture::TearDown();
  }

  void Place(const PlacedBridge& bridge) {
    sim::BoardConfig config;
    config.kind = sim::HardwareKind::PciBridge;
    config.pciBus = bridge.bus;
    config.pciSlot = bridge.device;
    config.pciWindow = bridge.window;
    config.irq = bridge.irq;
    boards->Add(config);
  }
  void PlaceOther(ULONG device, USHORT vendorId, USHORT deviceId) {
    // The bus is given the object itself, so each one is allocated on its own: its address stays
    // the same when the vector grows.
    others.push_back(std::make_unique<OtherPciFunction>(vendorId, deviceId));
    ntctl::Bus::Machine().PlacePci(*others.back(), {0, device, 0});
  }

  // One detection of the PCI board, as start-up runs it for the next
  // controller.
  ULONG Detect() {
    ControllerConfig& config = driver->Config();
    config.CardKind = CARD_KIND_PCI;
    config.BusType = PCIBus;
    // A local string is enough, since detection copies the text into the configuration's own
    // buffer before it looks at the card kind.
    UNICODE_STRING path{};
    RtlInitUnicodeString(&path, reinterpret_cast<PCWSTR>(kRegistryPath));
    return DetectAdapterResources(&driver->Extension(), &state, &path);
  }

  // The bus is checked twice because detection stores it both in ConfigAux4, beside the slot, and
  // in BusNumber, which the interrupt and mapping calls use.
  void ExpectTaken(const PlacedBridge& bridge) {
    const ControllerConfig& config = driver->Config();
    EXPECT_EQ(config.ConfigBase, bridge.window);
    EXPECT_EQ(config.InterruptNumber, bridge.irq);
    EXPECT_EQ(config.ConfigAux3, bridge.device) << "slot";
    EXPECT_EQ(config.ConfigAux4, bridge.bus);
    EXPECT_EQ(config.BusNumber, bridge.bus);
  }

  // The clock and the host come before the board set, which is constructed from them and must be
  // destroyed first.
  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  std::unique_ptr<sim::BoardSet> boards = std::make_unique<sim::BoardSet>(clock, host);
  std::vector<std::unique_ptr<OtherPciFunction>> others;
  std::unique_ptr<TestDriver> driver;
  DetectionState state{};
};

TEST_F(PciScanTest, FoundBoardSettlesTheControllersResources) {
  const PlacedBridge bridge{0, 4, 0xE0001000, 11};
  Place(bridge);
  ControllerConfig& config = driver->Config();
  // These three start at the opposite of what detection must leave, so the checks below fail if it
  // skips one of the writes.
  config.InterruptMode = Latched;
  config.ShareVector = 0;
  driver->Extension().ResourcesReported = 1;
  ASSERT_EQ(Detect(), DETECT_FOUND);
  ExpectTaken(bridge);
  EXPECT_EQ(config.ConfigAux0, PCI_WINDOW_BYTES);
  EXPECT_EQ(config.ConfigAux2, PCI_WINDOW_BYTES);
  EXPECT_EQ(config.ConfigAux1, 0u) << "nothing mapped yet";
  EXPECT_EQ(config.InterruptMode, static_cast<ULONG>(LevelSensitive));
  EXPECT_EQ(config.ShareVector, 1);
  EXPECT_EQ(driver->Extension().ResourcesReported, 0u);
  // Length counts bytes without a terminator, hence the division to get characters.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(config.RegistryPathCopy.Buffer),
                           config.RegistryPathCopy.Length / sizeof(WCHAR)),
            kRegistryPath);
}

// Here first and second mean scan order: lower bus, then lower slot.
struct TwoBoardsCase {
  const char* name;
  ULONG buses;
  PlacedBridge first;
  PlacedBridge second;
};
void PrintTo(const TwoBoardsCase& row, std::ostream* out) { *out << row.name; }

class TwoBoardsTest : public PciScanTest, public ::testing::WithParamInterface<TwoBoardsCase> {};

// In TwoBuses the first call finds bus 0, slot 30 and leaves the position at slot 31. The second
// runs through the rest of bus 0, restarts at slot 0 of bus 1 and stops at slot 2. The third
// reaches bus 2, which equals the bus count, so it and any later call find nothing.
TEST_P(TwoBoardsTest, EachDetectionTakesTheNextBoardThenNone) {
  const TwoBoardsCase& c = GetParam();
  // The scan stops at the number of buses the system describes, so a board on bus 1 is reached
  // only with a count of 2.
  ntctl::Bus::Machine().SetPciBusCount(c.buses);
  // Placed in reverse, so that bus order and not placement order counts.
  Place(c.second);
  Place(c.first);
  ASSERT_EQ(Detect(), DETECT_FOUND);
  ExpectTaken(c.first);
  ASSERT_EQ(Detect(), DETECT_FOUND);
  ExpectTaken(c.second);
  EXPECT_EQ(Detect(), DETECT_NOT_FOUND);
  EXPECT_EQ(Detect(), DETECT_NOT_FOUND) << "a scan at its end stays there";
}

// NeighbouringSlots fails if the position moves on by more than one slot or stays on the found
// board; SecondBusOnly makes the scan cross a bus with no board on it.
INSTANTIATE_TEST_SUITE_P(
    Placements, TwoBoardsTest,
    ::testing::Values(TwoBoardsCase{"OneBus", 1, {0, 4, 0xE0001000, 11}, {0, 9, 0xE0002000, 10}},
                      TwoBoardsCase{"NeighbouringSlots", 1, {0, 4, 0xE0001000, 11}, {0, 5, 0xE0002000, 11}},
                      TwoBoardsCase{"TwoBuses", 2, {0, 30, 0xE0001000, 11}, {1, 2, 0xE0002000, 10}},
                      TwoBoardsCase{"SecondBusOnly", 2, {1, 3, 0xE0001000, 11}, {1, 7, 0xE0002000, 10}}),
    testsupport::RowName());

TEST_F(PciScanTest, FunctionsOfAnotherIdentityAreSkipped) {
  const struct {
    USHORT vendor;
    USHORT device;
  } identities[] = {{0x8086, 0x0350}, {0x109E, 0x0351}, {0x109E, 0x036E}, {0x1234, 0x5678}};
  ULONG slot = 1;
  // The four functions take slots 1 to 4, which leaves slot at 5 for the bridge, so the scan has
  // to pass all of them before it finds the board.
  for (const auto& identity : identities) PlaceOther(slot++, identity.vendor, identity.device);
  const PlacedBridge bridge{0, slot, 0xE0001000, 11};
  Place(bridge);
  ASSERT_EQ(Detect(), DETECT_FOUND);
  ExpectTaken(bridge);
  EXPECT_EQ(Detect(), DETECT_NOT_FOUND);
}

// An occupied slot reads its full configuration space, so here the identity check and not a failed
// read must turn it down.
TEST_F(PciScanTest, NoBoardIsNotFound) {
  PlaceOther(2, 0x8086, 0x1234);
  EXPECT_EQ(Detect(), DETECT_NOT_FOUND);
}

// The arbiter puts BAR0 elsewhere when the slot is assigned: the window is
// the moved one.
TEST_F(PciScanTest, WindowFollowsBar0MovedOnAssignment) {
  Place({0, 4, 0xE0001000, 11});
  // The first read gives 0xE0001000. After the assignment the slot reads 0xE0040000, so detection
  // stores that base and assigns the slot a second time.
  ntctl::Bus::Machine().SetSlotBar0Assignment({0, 4, 0}, 0xE0040000);
  ASSERT_EQ(Detect(), DETECT_FOUND);
  EXPECT_EQ(driver->Config().ConfigBase, 0xE0040000u);
}

}  // namespace
}  // namespace restest
