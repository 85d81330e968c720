// The controller's resource claim as another driver meets it: what each
// card kind claims and what it leaves free, a claim refused for a conflict,
// and the claim given back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapter_resources.h"
#include "capi_device_test_support.h"
#include "resource_probe_support.h"
#include "testsupport/row_name.h"

namespace restest {
namespace {

struct ClaimCase {
  const char* name;
  ULONG cardKind;
  ULONG interrupt;
  ULONG interruptMode;
  UCHAR shareVector;
  ULONG base;
  ULONG aux1;
  ULONG aux2;
  ULONG aux3;
  ULONG aux4;
  std::vector<Probe> claimed;
  std::vector<Probe> free;
};
void PrintTo(const ClaimCase& row, std::ostream* out) { *out << row.name; }

class ClaimTest : public BusFixture {
 protected:
  void SetUp() override {
    BusFixture::SetUp();
    driver = std::make_unique<TestDriver>(u"ResClaims");
    other = std::make_unique<TestDriver>(u"ResOther");
    ASSERT_NE(driver->device, nullptr);
    ASSERT_NE(other->driver, nullptr);
  }
  void TearDown() override {
    other.reset();
    driver.reset();
    BusFixture::TearDown();
  }

  void Configure(const ClaimCase& c) {
    ControllerConfig& config = driver->Config();
    config.CardKind = c.cardKind;
    config.BusType = c.cardKind == CARD_KIND_PCI ? PCIBus : Isa;
    config.InterruptNumber = c.interrupt;
    config.InterruptMode = c.interruptMode;
    config.ShareVector = c.shareVector;
    config.ConfigBase = c.base;
    config.ConfigAux0 = c.cardKind == CARD_KIND_PCI ? PCI_WINDOW_BYTES : 0;
    config.ConfigAux1 = c.aux1;
    config.ConfigAux2 = c.aux2;
    config.ConfigAux3 = c.aux3;
    config.ConfigAux4 = c.aux4;
  }

  bool OtherConflicts(const Probe& p) const { return ProbeConflicts(other->driver, p); }

  void ExpectConflicts(const std::vector<Probe>& probes, bool conflicts, const char* when) {
    for (const Probe& p : probes) EXPECT_EQ(OtherConflicts(p), conflicts) << Text(p) << " " << when;
  }

  std::unique_ptr<TestDriver> driver;
  std::unique_ptr<TestDriver> other;
};

class CardKindClaimTest : public ClaimTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(CardKindClaimTest, ClaimHoldsItsResourcesUntilGivenBack) {
  const ClaimCase& c = GetParam();
  Configure(c);
  // The PCI slot's assignment is the driver's own claim on the window.
  if (c.cardKind == CARD_KIND_PCI) {
    ASSERT_FALSE(ProbeConflicts(driver->driver, Memory(c.base, PCI_WINDOW_BYTES)));
  }
  ASSERT_EQ(ReportAdapterClaim(driver->driver, driver->device), 1u);
  ExpectConflicts(c.claimed, true, "while claimed");
  ExpectConflicts(c.free, false, "while claimed");
  EXPECT_EQ(ReleaseAdapterClaim(driver->driver, driver->device), TRUE);
  ExpectConflicts(c.claimed, false, "after release");
}

INSTANTIATE_TEST_SUITE_P(
    CardKinds, CardKindClaimTest,
    ::testing::Values(
        ClaimCase{"IsaIndexPort",
                  CARD_KIND_ISA, 10, Latched, 0, 0x390, 0, 0, 0, 0,
                  {Ports(0x390, 8), Ports(0x397, 1), Interrupt(10), Interrupt(10, true)},
                  {Ports(0x38F, 1), Ports(0x398, 1), Interrupt(11)}},
        // No interrupt configured: none claimed.
        ClaimCase{"IsaWithoutInterrupt",
                  CARD_KIND_ISA, 0, Latched, 0, 0x390, 0, 0, 0, 0,
                  {Ports(0x390, 8)},
                  {Interrupt(0), Interrupt(10), Ports(0x398, 1)}},
        ClaimCase{"PnpWithoutBase",
                  CARD_KIND_ISA_PNP, 5, Latched, 0, 0, 0, 0, 0, 0,
                  {Interrupt(5)},
                  {Ports(0, 8), Interrupt(6)}},
        // Interrupt, the chips' ports at IoBaseAddress_1, attribute memory;
        // the card's second function at IoBaseAddress is not claimed.
        ClaimCase{"PcCardAttribute",
                  CARD_KIND_PCCARD_ATTR, 7, Latched, 0, 0xD0000, 0x1000, 0x340, 8, 0x2E8,
                  {Interrupt(7), Ports(0x340, 1), Ports(0x347, 1), Memory(0xD0000, 1), Memory(0xD0FFF, 1)},
                  {Ports(0x2E8, 8), Ports(0x348, 1), Memory(0xD1000, 1), Memory(0xCFFFF, 1)}},
        // A shared interrupt: another driver may share it.
        ClaimCase{"PciBridge",
                  CARD_KIND_PCI, 11, LevelSensitive, 1, 0xE0001000, 0, PCI_WINDOW_BYTES, 4, 0,
                  {Interrupt(11), Memory(0xE0001000, 1), Memory(0xE0001FFF, 1)},
                  {Interrupt(11, true), Memory(0xE0002000, 1)}}),
    testsupport::RowName());

// COM2 holds port 0x2F8 and interrupt 3 from the machine's start.
TEST_F(ClaimTest, ConflictRefusesTheWholeClaim) {
  const struct {
    const char* name;
    ULONG interrupt;
    ULONG base;
    Probe left;  // part of the refused claim that stays free
  } cases[] = {
      {"InterruptOfCom2", 3, 0x390, Ports(0x390, 8)},
      {"PortsOfCom2", 10, 0x2F8, Interrupt(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configure({"", CARD_KIND_ISA, c.interrupt, Latched, 0, c.base, 0, 0, 0, 0, {}, {}});
    EXPECT_EQ(ReportAdapterClaim(driver->driver, driver->device), 0u);
    EXPECT_FALSE(OtherConflicts(c.left)) << "a refused claim holds " << Text(c.left);
  }
}

}  // namespace
}  // namespace restest
