// Two devices driving one interrupt line through sources of their own: the
// line is the OR of what they assert.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nt/interrupt.h"
#include "ntctl/interrupt_line.h"
#include "testsupport/virtual_clock.h"

namespace {

constexpr KIRQL kSourceIrql = 7;

// A device with one pending request at a time; its driver's routine claims
// while the request is pending and acknowledges it, which lowers the
// device's own output.
struct SharingDevice {
  SharingDevice(const char* name, ULONG vector, std::vector<std::string>* served)
      : name(name), source(ntctl::GetInterruptLine(vector)), served(served) {}

  void Request() {
    pending = true;
    source.Raise();
  }

  static BOOLEAN Isr(PKINTERRUPT, PVOID context) {
    auto* self = static_cast<SharingDevice*>(context);
    if (!self->pending) return FALSE;
    self->pending = false;
    self->source.Lower();
    self->served->push_back(self->name);
    return TRUE;
  }

  const char* name;
  ntctl::InterruptSource source;
  std::vector<std::string>* served;
  bool pending = false;  // under the interrupt lock once connected
};

PKINTERRUPT Connect(ULONG vector, SharingDevice& device, KINTERRUPT_MODE mode) {
  PKINTERRUPT interrupt = nullptr;
  EXPECT_EQ(IoConnectInterrupt(&interrupt, SharingDevice::Isr, &device, nullptr, vector, kSourceIrql, kSourceIrql,
                               mode, TRUE, 1, FALSE),
            STATUS_SUCCESS);
  return interrupt;
}

// Each test uses a vector of its own: lines live as long as the machine.
using InterruptSourceTest = testsupport::VirtualClockTest;

TEST_F(InterruptSourceTest, LineStaysAssertedUntilEverySourceLowersIt) {
  ntctl::InterruptLine& line = ntctl::GetInterruptLine(140);
  ntctl::InterruptSource first(line);
  std::optional<ntctl::InterruptSource> second(std::in_place, line);
  first.Raise();
  second->Raise();
  first.Lower();
  EXPECT_TRUE(line.IsAsserted()) << "one source lowering cleared the other's assertion";
  first.Lower();  // lowering twice counts once
  EXPECT_TRUE(line.IsAsserted());
  second.reset();
  EXPECT_FALSE(line.IsAsserted()) << "a source that went away still asserts the line";
}

TEST_F(InterruptSourceTest, DefaultSourceIsOneSourceAmongOthers) {
  ntctl::InterruptLine& line = ntctl::GetInterruptLine(141);
  ntctl::InterruptSource device(line);
  device.Raise();
  line.Lower();
  EXPECT_TRUE(line.IsAsserted()) << "Lower() cleared a device source's assertion";
  line.Raise();
  device.Lower();
  EXPECT_TRUE(line.IsAsserted()) << "a device source cleared Raise()";
  line.Lower();
  EXPECT_FALSE(line.IsAsserted());
}

TEST_F(InterruptSourceTest, LevelLineServesTheSecondDeviceAfterTheFirstIsAcknowledged) {
  std::vector<std::string> served;
  SharingDevice first("first", 142, &served);
  SharingDevice second("second", 142, &served);
  PKINTERRUPT interrupts[] = {Connect(142, first, LevelSensitive), Connect(142, second, LevelSensitive)};
  ntctl::InterruptLine& line = first.source.Line();
  const std::uint64_t claimedBefore = line.ClaimedDeliveries();

  first.Request();
  second.Request();
  ntctl::RunUntilIdle();

  // A level delivery stops at the first claim; the second device is served
  // only because its output still holds the line.
  EXPECT_EQ(served, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(line.ClaimedDeliveries() - claimedBefore, 2u);
  EXPECT_FALSE(line.IsAsserted());
  for (PKINTERRUPT interrupt : interrupts) IoDisconnectInterrupt(interrupt);
}

TEST_F(InterruptSourceTest, LatchedLineSeesNoNewEdgeWhileAnotherSourceHoldsIt) {
  std::vector<std::string> served;
  SharingDevice first("first", 143, &served);
  SharingDevice quiet("quiet", 143, &served);  // asserts with no routine of its own
  PKINTERRUPT interrupt = Connect(143, first, Latched);
  ntctl::InterruptLine& line = first.source.Line();

  quiet.source.Raise();
  first.Request();
  ntctl::RunUntilIdle();
  EXPECT_EQ(served, (std::vector<std::string>{"first"})) << "the passes for the edge missed the device behind it";
  EXPECT_TRUE(line.IsAsserted()) << "acknowledging the first device dropped a line the other holds";

  first.Request();
  ntctl::RunUntilIdle();
  EXPECT_EQ(served.size(), 1u) << "a request under a held latched line made an edge";

  quiet.source.Lower();
  EXPECT_TRUE(line.IsAsserted()) << "the first device's unserved request no longer holds the line";
  first.source.Lower();  // the device drops its output, as at a reset
  first.Request();
  ntctl::RunUntilIdle();
  EXPECT_EQ(served, (std::vector<std::string>{"first", "first"})) << "the edge after the line dropped was lost";
  IoDisconnectInterrupt(interrupt);
}

}  // namespace
