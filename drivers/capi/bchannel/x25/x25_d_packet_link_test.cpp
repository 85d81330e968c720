// Entity 16 between the connection's packet layer and the controller's
// packet link: what it posts to the link (read off the stack ring) and up
// the stack (read off the connection's worker queue).
#include "x25_d_packet_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "adapter_record.h"
#include "app_table.h"
#include "buffer_descriptor.h"
#include "capi/capi_info.h"
#include "capi_layer_seams.h"
#include "dl_message.h"
#include "dl_primitives.h"
#include "kernel_test_support.h"
#include "lapd_codes.h"
#include "ncci_record.h"
#include "stack_pool.h"
#include "testsupport/hex.h"

namespace {

// Must not be 0, since a record with link id 0 is not found by the link reports.
constexpr USHORT kLink = 0x0203;

// One shape for both directions, so that a test compares whole lists. For messages going up the
// target is the entity and parameter stays 0.
struct Posted {
  USHORT target;  // link id or entity
  USHORT primitive;
  USHORT parameter;
  ULONG_PTR data;
  bool operator==(const Posted&) const = default;
};

// Plays both neighbours of the entity. Bind activates the connection, Deliver acts as the link,
// and Link and Up empty the two queues, so each call returns only what was posted since the one
// before.
class DPacketLink : public ::testing::Test {
 protected:
  // Static because the controllerRecord lambda captures nothing and still has to return its
  // address.
  static inline AdapterRecord adapter{};

  void SetUp() override {
    ResetMessageKernel();
    PoolInit();
    DPacketRecordsInit();
    adapter = {};
    adapter.PacketLink = kLink;
    capiLayerSeams = {};
    capiLayerSeams.controllerRecord = [](ULONG controller) { return controller == 1 ? &adapter : nullptr; };
    // A limit of 7 gives marks 5 and 3. The 8 buffers of 200 octets outnumber the limit, so these
    // tests do not run out of buffers.
    owner.maxBDataBlocks = 7;
    owner.descriptors = descriptors.data();
    owner.descriptorCount = static_cast<USHORT>(descriptors.size());
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
      descriptors[i] = {};
      descriptors[i].buffer = storage[i].data();
      descriptors[i].capacity = static_cast<USHORT>(storage[i].size());
    }
    // The low seven bits are 1, the one controller for which the seam returns an adapter.
    connection.ncci = 0x10101;
    connection.bufferOwner = &owner;
    // Up posts to the entity named in entry 3, so the tests expect ENTITY_X25 as the target.
    connection.binding.entries[3] = ENTITY_X25;
    ASSERT_EQ(EntityAllocWorker(&connection), 1u);
  }
  void TearDown() override {
    capiLayerSeams = {};
    Link();
    Up();
  }

  void Bind(USHORT addressA = 0x05) {
    connection.bProtocol.link.addressA = addressA;
    DPacketLinkEntity(&connection, BL_ACTIVATE, 0);
  }
  // What the entity posted to the link since the last call.
  std::vector<Posted> Link() {
    std::vector<Posted> posted;
    while (const StackMessage* message = StackRingHead()) {
      posted.push_back({message->instanceId, message->primitive, message->parameter, message->data});
      // The test is the last owner of a frame here: its octets are kept as hex text in frames,
      // then the message is freed. frames is not cleared between calls.
      if (message->primitive == L2_DATA_REQUEST) {
        const auto* sent = reinterpret_cast<const DlMessage*>(message->data);
        frames.push_back(testsupport::Hex(std::vector<UCHAR>(sent->data + sent->start, sent->data + sent->end)));
        L3MsgFree(reinterpret_cast<DlMessage*>(message->data));
      }
      StackRingAdvance();
    }
    return posted;
  }
  // What went up to the packet layer since the last call.
  std::vector<Posted> Up() {
    std::vector<Posted> posted;
    WorkerContext& worker = *connection.worker;
    while (worker.readIndex.load() != worker.writeIndex.load()) {
      const EntityMessage& message = worker.slots[worker.readIndex.load()];
      posted.push_back({message.entity, message.primitive, 0, message.data});
      // The read index is advanced by hand, wrapping at the queue size, because no worker runs to
      // consume the messages.
      worker.readIndex.store((worker.readIndex.load() + 1) % ENTITY_QUEUE_SLOTS);
    }
    return posted;
  }
  // The entity takes over the message and frees it, so callers must not touch it afterwards.
  void Deliver(const std::vector<UCHAR>& packet, USHORT link = kLink) {
    DlMessage* message = DlMessageAlloc(static_cast<USHORT>(packet.size()));
    ASSERT_NE(message, nullptr);
    std::copy(packet.begin(), packet.end(), message->data);
    message->end = static_cast<USHORT>(packet.size());
    message->instanceId = link;
    message->kind = DL_KIND_I_FRAME;
    DPacketLinkEntity(&connection, DX25_DATA, reinterpret_cast<ULONG_PTR>(message));
  }
  // The header is written in front of the position SendBlockClear leaves, by moving the pointer
  // back by its length. There is a single block, so each call overwrites the previous one, and
  // data must outlive the send.
  SendBlock* Block(const std::vector<UCHAR>& header, std::vector<UCHAR>& data) {
    SendBlockClear(&block);
    block.header -= header.size();
    std::copy(header.begin(), header.end(), block.header);
    block.headerLength = static_cast<USHORT>(header.size());
    block.data = data.data();
    block.length = static_cast<USHORT>(data.size());
    return &block;
  }

  NcciRecord connection{};
  AppRecord owner{};
  std::array<BufferDescriptor, 8> descriptors{};
  std::array<std::array<UCHAR, 200>, 8> storage{};
  SendBlock block{};
  std::vector<std::string> frames;
};

TEST_F(DPacketLink, BindsThePacketLinkOnSapi16WithAddressAsTeiChoice) {
  struct Case {
    USHORT addressA;
    USHORT parameter;
  };
  // Address 0x1FE shows that only its low byte, 0xFE, reaches the parameter. Each Bind refills the
  // same record.
  for (const Case& c : {Case{0x05, 0x1005}, Case{0x00, 0x1000}, Case{0x1FE, 0x10FE}}) {
    Bind(c.addressA);
    EXPECT_EQ(Link(), (std::vector<Posted>{{kLink, L2_BIND_PACKET, c.parameter,
                                            reinterpret_cast<ULONG_PTR>(&connection)}}))
        << "address A 0x" << std::hex << c.addressA;
  }
}

TEST_F(DPacketLink, TellsTheLinkBusyAtTheHighMarkAndReadyAtTheLowMark) {
  struct Case {
    USHORT limit;
    USHORT high;
    USHORT low;
  };
  // Limit 7 goes busy at packet 5 and ready after two answers, when 3 are left. Limits 2 and 4
  // share marks 2 and 1, so a single answer is enough.
  for (const Case& c : {Case{7, 5, 3}, Case{2, 2, 1}, Case{4, 2, 1}, Case{5, 3, 1}}) {
    owner.maxBDataBlocks = c.limit;
    Bind();
    // Discards the bind request so that the loop sees only busy and ready reports.
    Link();
    for (USHORT n = 1; n <= c.high; ++n) {
      Deliver({0x10, 0x01, 0x00, static_cast<UCHAR>(n)});
      const std::vector<Posted> toLink = Link();
      EXPECT_EQ(toLink.size(), n == c.high ? 1u : 0u) << "limit " << c.limit << ", packet " << n;
      if (n == c.high && !toLink.empty()) {
        EXPECT_EQ(toLink[0], (Posted{kLink, L2_RECEIVER_BUSY, 1, 0}));
      }
    }
    std::vector<Posted> up = Up();
    ASSERT_EQ(up.size(), c.high);
    for (USHORT answered = 1; answered <= c.high; ++answered) {
      // The data of each indication is the buffer that was handed up, and answering with it also
      // frees it for the next case.
      DPacketLinkEntity(&connection, BL_DATA_RESP, up[answered - 1].data);
      const std::vector<Posted> toLink = Link();
      // Equality, not less-or-equal: answers after the low mark has been reached must post nothing
      // more.
      const bool ready = c.high - answered == c.low;
      const std::vector<Posted> expected =
          ready ? std::vector<Posted>{{kLink, L2_RECEIVER_BUSY, 2, 0}} : std::vector<Posted>{};
      EXPECT_EQ(toLink, expected)
          << "limit " << c.limit << ", " << answered << " answered";
    }
  }
}

TEST_F(DPacketLink, ReceivedPacketIsCopiedIntoAReceiveBufferAndHandedUp) {
  Bind();
  Deliver({0x10, 0x01, 0x00, 0x41, 0x42});
  const std::vector<Posted> up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].target, ENTITY_X25);
  EXPECT_EQ(up[0].primitive, BL_DATA_IND);
  const auto* buffer = reinterpret_cast<const BufferDescriptor*>(up[0].data);
  EXPECT_EQ(testsupport::Hex(std::vector<UCHAR>(buffer->current, buffer->current + buffer->length)),
            "10 01 00 41 42");
}

TEST_F(DPacketLink, PacketLongerThanTheReceiveBufferIsDroppedAndTheBufferKeptFree) {
  Bind();
  // One octet more than the 200 a buffer holds.
  Deliver(std::vector<UCHAR>(201, 0x10));
  EXPECT_TRUE(Up().empty());
  // Bit 0 of flags is set while a descriptor is taken, so a drop that forgot to release its buffer
  // shows up here.
  for (const BufferDescriptor& descriptor : descriptors) EXPECT_EQ(descriptor.flags & 1, 0) << "buffer left taken";
}

TEST_F(DPacketLink, BlockGoesOutAsOneIFrameAndIsConfirmedOnlyWhenSent) {
  Bind();
  Link();
  std::vector<UCHAR> data{0x61, 0x62};
  DPacketLinkEntity(&connection, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(Block({0x10, 0x01, 0x00}, data)));
  // Called for its side effect: it moves the sent frame into frames.
  Link();
  EXPECT_EQ(frames, std::vector<std::string>{"10 01 00 61 62"});
  EXPECT_EQ(Up(), (std::vector<Posted>{{ENTITY_X25, BL_DATA_CONF, 0, reinterpret_cast<ULONG_PTR>(&block)}}));
  EXPECT_EQ(block.info, 0);
}

TEST_F(DPacketLink, BlockThatCannotBeSentIsRefusedWithAnInfo) {
  std::vector<UCHAR> small{0x61};
  // No Bind has happened yet, so BoundRecordOf gives null and the block comes back with
  // CAPI_WRONG_STATE.
  DPacketLinkEntity(&connection, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(Block({}, small)));
  EXPECT_NE(block.info, 0) << "confirmed as sent before the link was bound";
  Bind();
  // Removes the confirmation of the first block, so that the count below covers the second one
  // alone.
  Up();
  std::vector<UCHAR> big(258, 0x55);
  DPacketLinkEntity(&connection, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(Block({0x10, 0x01, 0x00}, big)));
  EXPECT_EQ(block.info, CAPI_DATA_LENGTH_NOT_SUPPORTED) << "261 octets in a 260-octet message";
  // A refused block is still confirmed upward exactly once.
  EXPECT_EQ(Up().size(), 1u);
  Link();
  EXPECT_TRUE(frames.empty());
}

TEST_F(DPacketLink, LinkReportsGoUpWhileBoundAndAfterShutdownOnlyUnbind) {
  Bind();
  Link();
  DPacketLinkEntity(&connection, DX25_LINK_UP, kLink);
  EXPECT_EQ(Up(), (std::vector<Posted>{{ENTITY_X25, BL_ESTABLISH_IND, 0, 0}}));
  DPacketLinkEntity(&connection, BL_SHUTDOWN, 0);
  EXPECT_EQ(Link(), (std::vector<Posted>{{kLink, L2_LINK_REQUEST, DL_RELEASE_REQUEST, 0}}));
  // The record is no longer bound but still holds the link id, so the report leads to the unbind
  // and nothing goes up.
  DPacketLinkEntity(&connection, DX25_LINK_DOWN, kLink);
  EXPECT_TRUE(Up().empty()) << "a release after shutdown went up";
  EXPECT_EQ(Link(), (std::vector<Posted>{{kLink, L2_UNBIND_PACKET, 0, 0}}));
}

}  // namespace
