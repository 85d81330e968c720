/*
 * Runs the channel driver against a scripted chip: a test fills the fake receive FIFO and status
 * registers, calls the interrupt or controller entry, and looks at the commands and FIFO data
 * written back. The driver reaches the chip only through the adapter's access functions, which the
 * fixture points at one global fake. What the driver reports upwards waits at the connection's
 * worker, which a test starts through Delivered() once the chip events are over. That order lets
 * the driver's own state be checked before anything above has run.
 */
#include "bch_channel_driver.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <vector>

#include "adapter_record.h"
#include "app_table.h"
#include "bch_controller_entity.h"
#include "chip_registers.h"
#include "hscx_channel.h"
#include "kernel_test_support.h"
#include "ncci_record.h"
#include "ntctl/clock.h"

namespace {

// The HSCX as the channel driver sees it through the access table: register
// writes recorded, reads and the receive FIFO scripted.
struct FakeHscx {
  // Every register write in order, so that tests can check the sequence of commands and not just
  // the last value.
  std::vector<std::pair<UCHAR, UCHAR>> writes;
  std::deque<UCHAR> rxFifo;
  std::vector<UCHAR> txFifo;
  // By default a frame ends as valid with a correct CRC. A test clears the CRC bit to get a bad
  // one.
  UCHAR rsta = HSCX_RSTA_VFR | HSCX_RSTA_CRC;
  UCHAR rbcl = 0;
  // The register is masked with 0x3F to drop the bits that select the channel, as the read
  // function in the fixture does.
  std::vector<UCHAR> Commands() const {
    std::vector<UCHAR> commands;
    for (const auto& [reg, value] : writes)
      if ((reg & 0x3F) == HSCX_CMDR) commands.push_back(value);
    return commands;
  }
};
// Global because the access functions are lambdas without captures and have no other way to reach
// it.
FakeHscx chip;

struct Seen {
  USHORT primitive;
  ULONG_PTR data;
};
// Guards `seen`, which Upper() fills from the connection's worker while the test reads it from its
// own thread.
std::mutex lock;
std::vector<Seen> seen;

void Upper(NcciRecord*, USHORT primitive, ULONG_PTR data) {
  std::lock_guard guard(lock);
  seen.push_back({primitive, data});
}

class BchChannelDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageKernel();
    // The fake and the list of messages outlive a test, so they are emptied before each one.
    chip = {};
    seen.clear();
    adapter_.FifoSize = 32;
    adapter_.FifoMask = 0x1F;
    adapter_.HwAccess.HscxWrite = [](USHORT, UCHAR reg, UCHAR value) { chip.writes.push_back({reg, value}); };
    adapter_.HwAccess.HscxRead = [](USHORT, UCHAR reg) -> UCHAR {
      switch (reg & 0x3F) {
        case HSCX_RSTA: return chip.rsta;
        case HSCX_RBCL: return chip.rbcl;
        default: return 0;
      }
    };
    adapter_.HwAccess.HscxFifoRead = [](USHORT, UCHAR, PUCHAR buffer, USHORT count) {
      for (USHORT i = 0; i < count; ++i) {
        // Takes from the front without asking whether anything is there, so a test must queue at
        // least as many octets as the driver will read.
        buffer[i] = chip.rxFifo.front();
        chip.rxFifo.pop_front();
      }
    };
    adapter_.HwAccess.HscxFifoWrite = [](USHORT, UCHAR, PUCHAR buffer, USHORT count) {
      chip.txFifo.insert(chip.txFifo.end(), buffer, buffer + count);
    };
    for (USHORT i = 0; i < 3; ++i) {
      // Two descriptors of 64 octets and, last, the spare with a capacity of 6, although its
      // storage is as large as the others'.
      descriptors_[i] = {0, nullptr, nullptr, 0, 0, buffers_[i], USHORT(i == 2 ? 6 : 64), 0, 0, 0};
    }
    application_.descriptors = descriptors_;
    application_.descriptorCount = 3;
    connection_.application = &application_;
    // The worker is allocated but not started, so messages queue up until Delivered().
    ASSERT_EQ(EntityAllocWorker(&connection_), 1u);
    EntityInstall(ENTITY_NCCI, Upper);
    record_.channel = 1;
    record_.connection = &connection_;
    record_.upperEntity = ENTITY_NCCI;
    // Below the 64 octets of the large descriptors, so a frame that is too long is refused by this
    // limit and not by lack of space.
    record_.maxFrame = 40;
    BchBindHscxCallbacks(&record_, &adapter_);
    connection_.bchChannel = &record_;
    HscxSetMode(&record_, 0);
    // Setting the mode writes registers too. These are dropped so that Commands() shows only what
    // the test causes.
    chip.writes.clear();
  }
  void TearDown() override { EXPECT_TRUE(EntityStopWorker(&connection_)); }
  // Starts the worker, lets it finish its queue and returns a copy taken under the lock. Called
  // once, after the last chip event of a test.
  std::vector<Seen> Delivered() {
    EXPECT_EQ(EntityStartWorker(&connection_), 1u);
    ntctl::RunUntilIdle();
    std::lock_guard guard(lock);
    return seen;
  }
  // The octets count up from `first`, so their place in the frame can be recognised. The last one
  // queued for a frame is its status octet.
  void Receive(USHORT octets, UCHAR first = 0) {
    for (USHORT i = 0; i < octets; ++i) chip.rxFifo.push_back(static_cast<UCHAR>(first + i));
  }

  AdapterRecord adapter_{};
  AppRecord application_{};
  NcciRecord connection_{};
  BchChannelRecord record_{};
  BufferDescriptor descriptors_[3];
  UCHAR buffers_[3][64];
};

TEST_F(BchChannelDriverTest, AnHdlcFrameOfExactlyMaxFrameIsDeliveredWithoutTheStatusOctet) {
  Receive(32);
  HscxChannelInterrupt(&record_, 0);
  Receive(9);  // eight octets and the status octet
  // The count includes the status octet: 32 + 9 = 41, which leaves the 40 allowed. Its low five
  // bits, 41 & 0x1F = 9, tell how many octets are still in the FIFO.
  chip.rbcl = 41;
  HscxChannelInterrupt(&record_, 1);
  const std::vector<Seen> got = Delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].primitive, BL_DATA_IND);
  const auto* descriptor = reinterpret_cast<BufferDescriptor*>(got[0].data);
  EXPECT_EQ(descriptor->length, 40);
  EXPECT_EQ(descriptor->current, descriptor->buffer);
  // The descriptor now belongs to the receiver of the indication, so the channel must not go on
  // filling it.
  EXPECT_EQ(record_.rxDesc, nullptr);
  EXPECT_EQ(chip.Commands(), (std::vector<UCHAR>{HSCX_CMD_RMC, HSCX_CMD_RMC}));
}

TEST_F(BchChannelDriverTest, AFrameLongerThanMaxFrameIsDroppedWithAReceiverReset) {
  Receive(32);
  HscxChannelInterrupt(&record_, 0);
  Receive(10);
  // One octet more than in the test before: 42 less the status octet is 41, just over the limit of
  // 40.
  chip.rbcl = 42;
  HscxChannelInterrupt(&record_, 1);
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(chip.Commands(), (std::vector<UCHAR>{HSCX_CMD_RMC, HSCX_CMD_RMC_RHR}));
  EXPECT_EQ(record_.rxDesc, nullptr);
  EXPECT_EQ(descriptors_[0].flags, 0) << "the partly filled descriptor is free again";
}

TEST_F(BchChannelDriverTest, ABadFrameIsDroppedWithItsDescriptorAndTheNextFrameStartsClean) {
  Receive(32);
  HscxChannelInterrupt(&record_, 0);
  chip.rsta = HSCX_RSTA_VFR;  // CRC wrong
  HscxChannelInterrupt(&record_, 1);
  EXPECT_EQ(record_.rxDesc, nullptr) << "no pointer to a freed descriptor is kept";
  EXPECT_EQ(descriptors_[0].flags, 0);
  // Removes what the driver may have left of the bad frame, so that the next one starts at the
  // front of the FIFO.
  chip.rxFifo.clear();
  chip.rsta = HSCX_RSTA_VFR | HSCX_RSTA_CRC;
  Receive(4, 0x50);
  chip.rbcl = 4;
  HscxChannelInterrupt(&record_, 1);
  const std::vector<Seen> got = Delivered();
  ASSERT_EQ(got.size(), 1u);
  const auto* descriptor = reinterpret_cast<BufferDescriptor*>(got[0].data);
  EXPECT_EQ(std::vector<UCHAR>(descriptor->buffer, descriptor->buffer + descriptor->length),
            (std::vector<UCHAR>{0x50, 0x51, 0x52}));
}

TEST_F(BchChannelDriverTest, RbclWithLowBitsZeroReadsAFullFifoLessTheStatusOctet) {
  Receive(32);
  // 0x20 & 0x1F is 0, which at the end of a frame means a full FIFO of 32 and not an empty one.
  // Less the status octet, 31 remain.
  chip.rbcl = 0x20;
  HscxChannelInterrupt(&record_, 1);
  const std::vector<Seen> got = Delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(reinterpret_cast<BufferDescriptor*>(got[0].data)->length, 31);
}

TEST_F(BchChannelDriverTest, ShortFramesStillArriveInTheSpareWhenTheLargeDescriptorsAreTaken) {
  descriptors_[0].flags = descriptors_[1].flags = BUFFER_IN_USE;
  Receive(4);
  chip.rbcl = 4;
  HscxChannelInterrupt(&record_, 1);
  // With the spare free again, the second frame can fail only by its size: 8 octets less the
  // status octet are 7, and the spare holds 6.
  descriptors_[2].flags = 0;  // handed back
  Receive(8);
  chip.rbcl = 8;
  HscxChannelInterrupt(&record_, 1);
  EXPECT_EQ(descriptors_[2].flags, 0);
  const std::vector<Seen> got = Delivered();
  ASSERT_EQ(got.size(), 1u) << "a 7-octet frame does not fit the spare";
  EXPECT_EQ(reinterpret_cast<BufferDescriptor*>(got[0].data), &descriptors_[2]);
  EXPECT_EQ(chip.Commands(), (std::vector<UCHAR>{HSCX_CMD_RMC, HSCX_CMD_RMC_RHR}));
}

TEST_F(BchChannelDriverTest, ABlockWithAHeaderGoesOutInOneLoadAndIsConfirmedOnceAfterAnUnderrun) {
  SendBlock block;
  SendBlockClear(&block);
  UCHAR data[40];
  for (UCHAR i = 0; i < 40; ++i) data[i] = i;
  block.data = data;
  block.length = 40;
  // The header is placed in the room in front of the pointer that SendBlockClear set, so moving it
  // back by two makes space for two octets.
  block.header -= 2;
  block.header[0] = 0xA1;
  block.header[1] = 0xA2;
  block.headerLength = 2;
  BchControllerEntity(&connection_, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(&block));
  // The frame has 42 octets, of which the 32-octet FIFO takes 2 of header and 30 of data. The last
  // 10 data octets wait for the next XPR.
  EXPECT_EQ(chip.txFifo.size(), 32u) << "header and 30 data octets";
  HscxChannelEvents(&record_, 0, HSCX_EXIR_XDU);
  EXPECT_EQ(chip.txFifo.size(), 32u) << "nothing is written before the chip is ready again";
  chip.txFifo.clear();
  // The first XPR after the transmitter reset loads 32 octets from the start of the frame again,
  // and the second loads the remaining 10 and closes it with XME.
  HscxChannelEvents(&record_, HSCX_ISTA_XPR, 0);
  HscxChannelEvents(&record_, HSCX_ISTA_XPR, 0);
  std::vector<UCHAR> expected{0xA1, 0xA2};
  expected.insert(expected.end(), data, data + 40);
  EXPECT_EQ(chip.txFifo, expected) << "the frame goes again from its first octet";
  EXPECT_EQ(chip.Commands(), (std::vector<UCHAR>{HSCX_CMD_XTF, HSCX_CMD_XRES, HSCX_CMD_XTF, HSCX_CMD_XTF_XME}));
  // This third XPR reports that the end of the frame has left the FIFO, so the block can be
  // confirmed.
  HscxChannelEvents(&record_, HSCX_ISTA_XPR, 0);
  const std::vector<Seen> got = Delivered();
  ASSERT_EQ(got.size(), 1u) << "one confirmation";
  EXPECT_EQ(got[0].primitive, BL_DATA_CONF);
  EXPECT_EQ(got[0].data, reinterpret_cast<ULONG_PTR>(&block));
}

TEST_F(BchChannelDriverTest, AReleaseStopsTheTransmitterBeforeTheBlocksAboveAreFreed) {
  SendBlock blocks[2];
  UCHAR data[100]{};
  for (SendBlock& block : blocks) {
    SendBlockClear(&block);
    block.data = data;
    // Longer than the FIFO, so at the release the first block is partly sent and the second is
    // still queued.
    block.length = 100;
    BchControllerEntity(&connection_, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(&block));
  }
  BchControllerEntity(&connection_, BL_RELEASE_REQ, 0);
  EXPECT_EQ(record_.txQueue, nullptr);
  EXPECT_EQ(record_.txCurrent, nullptr);
  chip.txFifo.clear();
  // An XPR that comes after the release must find no block, because the owner may free the blocks
  // once the release is confirmed.
  HscxChannelEvents(&record_, HSCX_ISTA_XPR, 0);
  EXPECT_TRUE(chip.txFifo.empty()) << "nothing of the released blocks is sent";
  EXPECT_EQ(chip.Commands(), (std::vector<UCHAR>{HSCX_CMD_XTF, HSCX_CMD_XRES}));
  const std::vector<Seen> got = Delivered();
  ASSERT_EQ(got.size(), 1u) << "no block is confirmed";
  EXPECT_EQ(got[0].primitive, BL_RELEASE_CONF);
}

}  // namespace
