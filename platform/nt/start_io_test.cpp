/*
 * Drives the device queue through a scripted driver whose read handler marks the packet pending
 * and passes it to IoStartPacket with a cancel routine. StartIo only records what it was given, so
 * a packet stays in progress until a test calls FinishCurrent, and the next one starts only on
 * IoStartNextPacket. The last test works on a bare queue without a device.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nt/irql.h"
#include "testsupport/scripted_driver.h"

namespace {

struct Started {
  // Static because DriverStartIo is a plain function pointer with no object to carry state; SetUp
  // clears the list between tests.
  static inline std::vector<PIRP> irps;
  static inline KIRQL irql = PASSIVE_LEVEL;
  static void StartIo(PDEVICE_OBJECT, PIRP irp) {
    irps.push_back(irp);
    irql = KeGetCurrentIrql();
  }
};

// A queued packet leaves the device queue before it is completed.
void CancelQueued(PDEVICE_OBJECT device, PIRP irp) {
  // Done while the cancel lock is still held, so IoStartNextPacket, which takes that lock when
  // Cancelable, cannot pick the packet up in between.
  KeRemoveEntryDeviceQueue(&device->DeviceQueue, &irp->Tail.Overlay.DeviceQueueEntry);
  IoReleaseCancelSpinLock(irp->CancelIrql);
  testsupport::CompleteRequest(irp, STATUS_CANCELLED, 0);
}

class StartIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Started::irps.clear();
    driver.Driver()->DriverStartIo = Started::StartIo;
    driver.On(IRP_MJ_READ, [](PDEVICE_OBJECT device, PIRP irp) -> NTSTATUS {
      IoMarkIrpPending(irp);
      IoStartPacket(device, irp, nullptr, CancelQueued);
      return STATUS_PENDING;
    });
  }

  // Expects STATUS_PENDING whether the packet starts at once or waits, because the handler returns
  // it in both cases.
  PIRP Send(PIO_STATUS_BLOCK iosb) {
    PIRP irp = IoAllocateIrp(1, FALSE);
    irp->UserIosb = iosb;
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    EXPECT_EQ(IoCallDriver(driver.Device(), irp), STATUS_PENDING);
    return irp;
  }

  // Completes the packet in progress the way a driver's DPC would.
  void FinishCurrent() {
    PIRP current = driver.Device()->CurrentIrp;
    ASSERT_NE(current, nullptr);
    // Taking the routine back first means that a later cancel finds none to run; a null result
    // would mean a cancel had already claimed the packet.
    ASSERT_NE(IoSetCancelRoutine(current, nullptr), nullptr);
    testsupport::CompleteRequest(current, STATUS_SUCCESS, 0);
  }

  testsupport::ScriptedDriver driver;
};

TEST_F(StartIoTest, OnePacketAtATimeAndOnlyOnRequest) {
  IO_STATUS_BLOCK first{}, second{};
  PIRP a = Send(&first);
  PIRP b = Send(&second);
  EXPECT_EQ(Started::irps, std::vector<PIRP>{a}) << "the second waits in the device queue";
  EXPECT_EQ(Started::irql, DISPATCH_LEVEL);
  EXPECT_EQ(driver.Device()->CurrentIrp, a);
  FinishCurrent();
  EXPECT_EQ(Started::irps.size(), 1u) << "completing does not start the next packet";
  IoStartNextPacket(driver.Device(), TRUE);
  EXPECT_EQ(Started::irps, (std::vector<PIRP>{a, b}));
  EXPECT_EQ(driver.Device()->CurrentIrp, b);
  FinishCurrent();
  // Nothing waits now, so this call only clears CurrentIrp and turns the queue idle.
  IoStartNextPacket(driver.Device(), TRUE);
  EXPECT_EQ(driver.Device()->CurrentIrp, nullptr);
  EXPECT_FALSE(driver.Device()->DeviceQueue.Busy);
  EXPECT_EQ(first.Status, STATUS_SUCCESS);
  EXPECT_EQ(second.Status, STATUS_SUCCESS);
}

TEST_F(StartIoTest, CancelledQueuedPacketNeverStarts) {
  IO_STATUS_BLOCK first{}, second{};
  Send(&first);
  PIRP b = Send(&second);
  // The packet waits with its routine set, so the cancel runs CancelQueued, which unlinks and
  // completes it before this returns.
  EXPECT_TRUE(IoCancelIrp(b));
  EXPECT_EQ(second.Status, STATUS_CANCELLED);
  FinishCurrent();
  IoStartNextPacket(driver.Device(), TRUE);
  EXPECT_EQ(Started::irps.size(), 1u);
  EXPECT_EQ(driver.Device()->CurrentIrp, nullptr);
}

TEST_F(StartIoTest, PacketCancelledBeforeItIsQueuedGoesAtOnce) {
  IO_STATUS_BLOCK first{}, second{};
  Send(&first);
  PIRP b = IoAllocateIrp(1, FALSE);
  b->UserIosb = &second;
  IoGetNextIrpStackLocation(b)->MajorFunction = IRP_MJ_READ;
  // FALSE because no cancel routine is set yet, but the packet is now marked cancelled, which
  // IoStartPacket looks at after queuing it.
  EXPECT_FALSE(IoCancelIrp(b));
  // The first packet keeps the queue busy, so this one is queued, found cancelled and completed
  // inside the call.
  EXPECT_EQ(IoCallDriver(driver.Device(), b), STATUS_PENDING);
  EXPECT_EQ(second.Status, STATUS_CANCELLED) << "IoStartPacket ran the cancel routine";
  FinishCurrent();
  IoStartNextPacket(driver.Device(), TRUE);
  EXPECT_EQ(Started::irps.size(), 1u);
}

TEST(DeviceQueue, KeyedEntriesKeepTheirOrder) {
  KDEVICE_QUEUE queue;
  KeInitializeDeviceQueue(&queue);
  KDEVICE_QUEUE_ENTRY busy{}, five{}, one{}, otherFive{};
  EXPECT_FALSE(KeInsertDeviceQueue(&queue, &busy)) << "an idle queue takes the first entry as busy";
  EXPECT_TRUE(KeInsertByKeyDeviceQueue(&queue, &five, 5));
  EXPECT_TRUE(KeInsertByKeyDeviceQueue(&queue, &one, 1));
  // The list is now one (1), five (5), otherFive (5): the later 5 went behind the earlier.
  EXPECT_TRUE(KeInsertByKeyDeviceQueue(&queue, &otherFive, 5));
  EXPECT_EQ(KeRemoveDeviceQueue(&queue), &one);
  EXPECT_EQ(KeRemoveDeviceQueue(&queue), &five);
  EXPECT_TRUE(KeRemoveEntryDeviceQueue(&queue, &otherFive));
  // The first removal cleared Inserted, so a second finds nothing to unlink.
  EXPECT_FALSE(KeRemoveEntryDeviceQueue(&queue, &otherFive));
  EXPECT_EQ(KeRemoveDeviceQueue(&queue), nullptr);
  EXPECT_FALSE(queue.Busy);
}

}  // namespace
