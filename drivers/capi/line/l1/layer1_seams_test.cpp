// The kernel's synchronised wrappers and the interrupt service's line events
// reach layer 1 once it is installed.
#include "layer1_seams.h"

#include <gtest/gtest.h>

#include "bind_hardware_access.h"
#include "d_channel_receive.h"
#include "d_channel_transmit.h"
#include "isac_chip.h"
#include "l1_test_support.h"
#include "stack_ring.h"
#include "sync_wrappers.h"

namespace l1test {
namespace {

class Layer1SeamsTest : public hwtest::HwFixture {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    // The table is global and outlives a test. Clearing it means that each entry found set later
    // was put there by InstallLayer1.
    lineEventSeams = {};
    ntctl::Bus::Machine().ClaimPorts(device, {kOffsetPorts.isacPort, 8});
    record = hwtest::RecordFor(kOffsetPorts.kind, kOffsetPorts.isacPort, kOffsetPorts.hscxPort);
    record.ChipsActive = 1;
    ASSERT_EQ(BindHardwareAccess(&record), 1u);
    layer1.instanceId = 0x0102;
    layer1.adapter = &record;
    // State 5 and a busy transmitter differ from the zeroed defaults, so a reset by set-up or a
    // wrong field read by an accessor shows up.
    layer1.state = 5;
    layer1.txBusy = 1;
    record.Layer1 = &layer1;
    InstallLayer1();
  }
  void TearDown() override {
    lineEventSeams = {};
    HwFixture::TearDown();
  }

  hwtest::RecordingDevice device;
  AdapterRecord record{};
  L1Instance layer1{};
};

TEST_F(Layer1SeamsTest, SynchronisedWrappersRunTheChipWork) {
  // The instance travels out through layer1Context and back in through the wrapper, so this call
  // exercises both entries.
  EXPECT_EQ(SyncL1ChipSetup(forwardSeams.layer1Context(&record), 0), 1);
  EXPECT_EQ(layer1.state, 0) << "set-up did not run";
  const StackMessage* message = StackRingHead();
  ASSERT_NE(message, nullptr) << "set-up on kind 4 reads the C/I state";
  EXPECT_EQ(message->instanceId, 0x0102);

  // Drops the accesses made by set-up, leaving only the quieting ones to compare: 0xFF written to
  // register 0x20, then a read of it.
  device.Clear();
  SyncL1ChipQuiet(&record);
  EXPECT_EQ(hwtest::Text(device.trace),
            hwtest::Text(ExpectedTrace(kOffsetPorts).IsacWrite(0x20, 0xFF).IsacRead(0x20).accesses));

  device.Clear();
  SyncHscxInitChip(&record);
  // Stops the test on a wrong length, because the next check indexes the trace and must not run
  // past its end.
  ASSERT_EQ(device.trace.size(), 12u) << hwtest::Text(device.trace);
  EXPECT_EQ(device.trace[1], (Access{'O', kOffsetPorts.hscxData, 0xFF})) << "not the HSCX initialisation";
}

TEST_F(Layer1SeamsTest, LineEventsAnswerFromTheInstance) {
  EXPECT_EQ(lineEventSeams.l1ReadCI, L1ReadCI);
  EXPECT_EQ(lineEventSeams.isacCommand, IsacCommand);
  EXPECT_EQ(lineEventSeams.l1InstanceId(&layer1), 0x0102);
  EXPECT_EQ(lineEventSeams.l1GetState(&layer1), 5);
  EXPECT_EQ(lineEventSeams.l1TransmitBusy(&layer1), 1);
  // Changing the field after the first call shows that the accessor reads the instance each time.
  layer1.txBusy = 0;
  EXPECT_EQ(lineEventSeams.l1TransmitBusy(&layer1), 0);
  EXPECT_EQ(lineEventSeams.isacTransmitFrame, IsacTransmitFrame);
  EXPECT_EQ(lineEventSeams.isacReceiveFrame, IsacReceiveFrame);
  EXPECT_EQ(lineEventSeams.isacTransmitRestart, IsacTransmitRestart);
  // Layer 1 leaves the HSCX entries alone, so they keep the null from SetUp.
  EXPECT_EQ(lineEventSeams.hscxInterrupt, nullptr);
  EXPECT_EQ(lineEventSeams.hscxChannelEvents, nullptr);
}

}  // namespace
}  // namespace l1test
