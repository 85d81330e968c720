/*
 * Drives an interrupt from a raised line through the HAL's vector map to a connected routine,
 * which reads its board's status port over the simulated bus. Driver plays the driver's part:
 * Connect registers Isr with the Driver itself as context, and Isr records each status it reads.
 * Raising a line is followed by RunUntilIdle, which lets the delivery happen on the virtual clock
 * before the test disconnects and checks the results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hal_test_support.h"
#include "nt/hal.h"
#include "nt/interrupt.h"
#include "ntctl/clock.h"
#include "ntctl/interrupt_line.h"
#include "testsupport/virtual_clock.h"

namespace {

using haltest::Port;

// A driver's side of a board: the routine claims only while the line is
// asserted, reads the board's status port and acknowledges the line.
struct Driver {
  ntctl::InterruptLine* line;
  ULONG statusPort;
  std::vector<UCHAR> statuses;

  static BOOLEAN Isr(PKINTERRUPT, PVOID context) {
    auto* self = static_cast<Driver*>(context);
    // On a shared line FALSE passes the interrupt on to the next routine, so a routine must not
    // claim what is not asserted.
    if (!self->line->IsAsserted()) return FALSE;
    self->statuses.push_back(READ_PORT_UCHAR(Port(self->statusPort)));
    // Lowering the line before returning ends the level; a level-sensitive line left asserted
    // would interrupt again.
    self->line->Lower();
    return TRUE;
  }

  PKINTERRUPT Connect(INTERFACE_TYPE busType, ULONG irq, KINTERRUPT_MODE mode, BOOLEAN share) {
    KIRQL irql;
    KAFFINITY affinity;
    // The HAL derives vector and DIRQL from the IRQ: 5 gives vector 0x35 at DIRQL 22, and 10 gives
    // 0x3A at 17. The same irql then serves as both the interrupt's level and its synchronization
    // level.
    const ULONG vector = HalGetInterruptVector(busType, 0, irq, irq, &irql, &affinity);
    PKINTERRUPT interrupt = nullptr;
    EXPECT_EQ(IoConnectInterrupt(&interrupt, Isr, this, nullptr, vector, irql, irql, mode, share, affinity, FALSE),
              STATUS_SUCCESS);
    return interrupt;
  }
};

class InterruptRoutingTest : public haltest::BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    testsupport::UseVirtualClock();
  }
  void TearDown() override {
    ntctl::RunUntilIdle();
    BusTest::TearDown();
  }
};

TEST_F(InterruptRoutingTest, IsaDeviceInterruptReachesTheConnectedRoutineOnce) {
  bus.ClaimPorts(card, {0x300, 8});
  Driver driver{&bus.IrqLine(5), 0x304, {}};
  PKINTERRUPT interrupt = driver.Connect(Isa, 5, Latched, FALSE);
  ASSERT_NE(interrupt, nullptr);

  bus.IrqLine(5).Raise();
  ntctl::RunUntilIdle();
  // Disconnect before the local Driver goes out of scope, because the interrupt's context points
  // at it.
  IoDisconnectInterrupt(interrupt);

  // The card answers its first read with 0x10 and counts up, so a second run of the routine would
  // append 0x11.
  EXPECT_EQ(driver.statuses, (std::vector<UCHAR>{0x10})) << "the routine ran other than once";
  EXPECT_EQ(bus.IrqLine(5).ClaimedDeliveries(), 1u);
}

TEST_F(InterruptRoutingTest, PciDevicesShareTheirLevelLine) {
  bus.ClaimPorts(card, {0xE000, 8});
  bus.ClaimPorts(other, {0xE100, 8});
  ntctl::InterruptLine& line = bus.IrqLine(10);
  // Both drivers watch the same line, and the one connected first is called first. Its Isr lowers
  // the line and claims, which leaves the second with nothing to read.
  Driver first{&line, 0xE000, {}};
  Driver second{&line, 0xE100, {}};
  PKINTERRUPT a = first.Connect(PCIBus, 10, LevelSensitive, TRUE);
  PKINTERRUPT b = second.Connect(PCIBus, 10, LevelSensitive, TRUE);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  line.Raise();
  ntctl::RunUntilIdle();
  IoDisconnectInterrupt(a);
  IoDisconnectInterrupt(b);

  EXPECT_EQ(first.statuses.size(), 1u) << "the first routine on the line claims the level";
  EXPECT_TRUE(second.statuses.empty()) << "a claimed level interrupt went on to the next routine";
  EXPECT_FALSE(line.IsAsserted());
}

}  // namespace
