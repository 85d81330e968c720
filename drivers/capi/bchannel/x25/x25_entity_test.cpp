// Entity 11 between a scripted layer 2 (entity 10) and the real NCCI entity
// of a registered application: the CAPI B3 messages an X.25 connection
// produces and the packets it sends.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "capi_layer_test_support.h"
#include "capi_params.h"
#include "entity_worker.h"
#include "ncci.h"
#include "ncci_entity.h"
#include "stack_binding.h"
#include "sync_wrappers.h"
#include "testsupport/hex.h"
#include "x25_core.h"
#include "x25_entity.h"
#include "x25_install.h"
#include "x25_scheduler.h"
#include "x25_seams.h"
#include "x25_slot.h"

namespace {

using Strings = std::vector<std::string>;

// One message between entities as the post seam saw it; data holds a plain value or a pointer,
// depending on the primitive.
struct Post {
  USHORT entity;
  USHORT primitive;
  ULONG_PTR data;
};

// Plays layer 2 and drives the entities by hand on the test's own thread. The post seam collects
// their messages in `posts`, Pump delivers them one by one, and whatever is for none of the three
// entities under test ends up in `lower`, where Sent and LowerPrimitives look.
class X25EntityTest : public CapiLayerTest {
 protected:
  // Static because the post seam is a lambda without captures and cannot reach the fixture object;
  // SetUp therefore has to empty both lists, which outlive a single test.
  static inline std::deque<Post> posts;
  // What reached layer 2.
  static inline std::vector<Post> lower;

  void SetUp() override {
    CapiLayerTest::SetUp();
    id = Register();
    posts.clear();
    lower.clear();
    X25SlotsInit();
    InstallX25();
    X25InitDefaults();
    // Must come after InstallX25, which resets the whole seam table and would drop this
    // replacement.
    x25Seams.post = [](USHORT entity, NcciRecord*, USHORT primitive, ULONG_PTR data) {
      posts.push_back({entity, primitive, data});
      return true;
    };
    connection = NcciAlloc(0x101, 1);
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(EntityAllocWorker(connection), 1u);
    connection->application = connection->bufferOwner = AppFind(id);
    connection->bChannel = 1;
    connection->bProtocol.b3 = 2;
    connection->bProtocol.channels = {2, 0, 0, 1, 4, 0, 0, 8, 2};
    // X.25 lies directly on the LAPB level with no further entity in the levels above; the binding
    // is filled from the same array, so the two agree.
    const USHORT levels[STACK_LEVELS]{ENTITY_NONE, ENTITY_LAPB_DISPATCH, ENTITY_X25, ENTITY_NONE, ENTITY_NONE};
    std::memcpy(connection->levels, levels, sizeof levels);
    connection->binding = StackBindingFill(levels);
    X25Entity(connection, BL_ACTIVATE, 0);
    Pump();
    for (int i = 0; i < kBuffers; ++i) {
      buffers[i] = static_cast<UCHAR*>(CapiAlloc(kBufferSize));
      ASSERT_NE(buffers[i], nullptr);
    }
  }

  // Frames a test never collected are confirmed after the shutdown and before the descriptors are
  // counted, so the count does not include packets the scripted layer 2 still holds. The seams are
  // emptied only after the last Pump, as the entities post through them.
  void TearDown() override {
    X25Entity(connection, BL_SHUTDOWN, 0);
    Pump();
    ConfirmSent();
    Pump();
    EXPECT_EQ(X25PacketsInUse(), 0u) << "packet descriptors left in use";
    for (UCHAR* buffer : buffers) CapiFree(buffer);
    x25Seams = {};
    EntityStopWorker(connection);
    CapiLayerTest::TearDown();
  }

  // Runs the posts of the entities (and the timers' posts waiting in the
  // worker queue) until none is left; bounded.
  void Pump() {
    // The limit turns two entities that keep answering each other into a test failure instead of a
    // hang. Each round delivers one post, so messages leave in the order in which they were
    // queued.
    for (int n = 0; n < 2000; ++n) {
      TakeWorkerQueue();
      if (posts.empty()) return;
      // Copied and removed before the dispatch, because the entity called may append new posts
      // while it runs.
      const Post post = posts.front();
      posts.pop_front();
      switch (post.entity) {
        case ENTITY_X25:
          X25Entity(connection, post.primitive, post.data);
          break;
        case ENTITY_X25_SCHEDULER:
          X25SchedulerEntity(connection, post.primitive, post.data);
          break;
        case ENTITY_NCCI:
          NcciEntity(connection, post.primitive, post.data);
          break;
        default:
          // Anything for another entity counts as having reached layer 2.
          lower.push_back(post);
      }
    }
    ADD_FAILURE() << "the entities kept posting";
  }
  // Does the work of the worker's reader: the ring is empty when both indexes are equal, and the
  // read index wraps at ENTITY_QUEUE_SLOTS. The message is copied out before the index moves on
  // and gives the slot back.
  void TakeWorkerQueue() {
    WorkerContext& worker = *connection->worker;
    while (worker.readIndex.load() != worker.writeIndex.load()) {
      const EntityMessage& message = worker.slots[worker.readIndex.load()];
      posts.push_back({message.entity, message.primitive, message.data});
      worker.readIndex.store((worker.readIndex.load() + 1) % ENTITY_QUEUE_SLOTS);
    }
  }
  // Lets the 50 ms continuations and the timers run.
  void Advance(ULONG ms) {
    // Time moves in single drain intervals with a tick and a Pump after each, so a timer started
    // in one step can expire in a later one. A part interval is rounded up: with 50 ms steps, 120
    // ms runs at 0, 50 and 100 and so lasts 150 ms.
    for (ULONG step = 0; step < ms; step += X25_DRAIN_INTERVAL_MS) {
      AdvanceMs(X25_DRAIN_INTERVAL_MS);
      TimerTick();
      Pump();
    }
  }
  // Delivers what is already posted before time moves, then gives delayed work ten 50 ms intervals
  // to finish.
  void Settle() {
    Pump();
    Advance(500);
  }

  // Calls the entity directly as the NCCI entity would, and returns when the consequences have
  // settled, so a test can check the results at once.
  void FromAbove(USHORT primitive, ULONG_PTR data) {
    X25Entity(connection, primitive, data);
    Settle();
  }
  void FromBelow(USHORT primitive, ULONG_PTR data = 0) {
    X25Entity(connection, primitive, data);
    Settle();
  }
  // Empty content is handed over as a null reference, not as a structure of length 0.
  InfoBlock* Ncpi(USHORT value, const Bytes& content) {
    const StructRef ref{static_cast<USHORT>(content.size()), content.data()};
    return BuildInfoBlock(AppFind(id), value, content.empty() ? nullptr : &ref);
  }
  // A frame from layer 2 in one of the test's receive buffers.
  BufferDescriptor* Receive(const std::string& hex) {
    const Bytes bytes = testsupport::BytesOfHex(hex);
    // Buffers and descriptors are used in turn, so a returned descriptor is overwritten by the
    // fourth Receive after it. The hex text may give at most kBufferSize octets, the size of each
    // buffer.
    BufferDescriptor& descriptor = descriptors[nextBuffer];
    descriptor = {};
    descriptor.flags = 1;
    descriptor.owner = connection;
    descriptor.buffer = descriptor.current = buffers[nextBuffer];
    descriptor.capacity = kBufferSize;
    descriptor.length = static_cast<USHORT>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), descriptor.current);
    nextBuffer = (nextBuffer + 1) % kBuffers;
    FromBelow(BL_DATA_IND, reinterpret_cast<ULONG_PTR>(&descriptor));
    return &descriptor;
  }

  // The frames sent to layer 2 since the last call (header part then data
  // part), each confirmed by layer 2 as sent.
  Strings Sent() {
    Strings frames;
    for (const Post& post : lower) {
      if (post.primitive != BL_DATA_REQ) continue;
      // The octets are copied out before ConfirmSent, since a confirmed block goes back to the
      // entity and may no longer be read.
      const auto* block = reinterpret_cast<const SendBlock*>(post.data);
      Bytes bytes(block->header, block->header + block->headerLength);
      bytes.insert(bytes.end(), block->data, block->data + block->length);
      frames.push_back(testsupport::Hex(bytes));
    }
    ConfirmSent();
    // Frames that the confirmations release stay in `lower` and appear in the next call, not in
    // this result.
    Settle();
    return frames;
  }
  void ConfirmSent() {
    // The requests are taken out of `lower` first and confirmed afterwards, so the entity never
    // runs in the middle of the erase. Other primitives stay for LowerPrimitives.
    std::vector<Post> sent;
    std::erase_if(lower, [&](const Post& post) {
      if (post.primitive != BL_DATA_REQ) return false;
      sent.push_back(post);
      return true;
    });
    for (const Post& post : sent) X25Entity(connection, BL_DATA_CONF, post.data);
  }
  std::vector<USHORT> LowerPrimitives() {
    std::vector<USHORT> primitives;
    for (const Post& post : lower) primitives.push_back(post.primitive);
    // Data requests are listed but kept, because they still need their confirmation. A test that
    // expects an exact list calls Sent first, or they show up here too.
    std::erase_if(lower, [](const Post& post) { return post.primitive != BL_DATA_REQ; });
    return primitives;
  }
  // Empties the descriptor pool by allocating until null comes back. The caller has to free the
  // result, or the count in TearDown fails.
  std::vector<X25Packet*> TakeEveryDescriptor() {
    std::vector<X25Packet*> taken;
    while (X25Packet* packet = X25PacketAllocReceived(connection, nullptr, nullptr, 0)) taken.push_back(packet);
    return taken;
  }
  std::vector<USHORT> Commands() {
    // Replaces the messages of the previous call, so checks on `received` belong before the next
    // Commands.
    received = Drain(id);
    std::vector<USHORT> commands;
    for (const Bytes& message : received) commands.push_back(WordAt(message, CAPI_MSG_COMMAND));
    return commands;
  }

  // Layer 2 up at this side's request, the restart done and a call
  // connected on LCN 1 for an outgoing connection.
  void Connect() {
    NcciCapiRecord* capi = nullptr;
    ASSERT_EQ(NcciBuildConfig(connection, &capi), CAPI_NOERROR);
    // Set by hand, because the request enters at the X.25 entity and no CAPI message has moved the
    // NCCI to this state.
    capi->state = NCCI_CONNECT_REQ_PENDING;
    FromAbove(BL_ESTABLISH_REQ, reinterpret_cast<ULONG_PTR>(Ncpi(0, {})));
    EXPECT_EQ(LowerPrimitives(), std::vector<USHORT>{BL_ESTABLISH_REQ});
    FromBelow(BL_ESTABLISH_CONF);
    // Each packet starts with the format and group octet (10 for modulo 8), the channel number and
    // the packet type. The restart runs on channel 0, and the call on LCN 1 goes out only after
    // the restart confirmation FF.
    EXPECT_EQ(Sent(), Strings{"10 00 FB 00 00"}) << "RESTART REQUEST";
    Receive("10 00 FF");
    EXPECT_EQ(Sent(), Strings{"10 01 0B 00 00"}) << "CALL REQUEST for an empty NCPI";
    Receive("10 01 0F");
    EXPECT_EQ(Commands(), (std::vector<USHORT>{CAPI_CONNECT_B3_CONF, CAPI_CONNECT_B3_ACTIVE_IND}));
    // One response for each of the two frames received above.
    EXPECT_EQ(LowerPrimitives(), (std::vector<USHORT>{BL_DATA_RESP, BL_DATA_RESP}))
        << "the received buffers go back to layer 2";
  }
  void DataRequest(const Bytes& data, USHORT flags, USHORT handle) {
    auto* block = static_cast<SendBlock*>(SyncHeapAlloc(GeneralHeap(), sizeof(SendBlock)));
    SendBlockClear(block);
    // The block points into the fixture's `payload`, which must still hold the data when Sent
    // reads it; a second request before that would overwrite it. At most 2048 octets fit.
    std::copy(data.begin(), data.end(), payload.begin());
    block->data = payload.data();
    block->length = static_cast<USHORT>(data.size());
    block->flags = flags;
    block->dataHandle = handle;
    block->messageNumber = handle;
    // The request bypasses the NCCI entity's send path, so the pending block and the outstanding
    // count are entered here for the confirmation to find.
    connection->capiRecord->pending = block;
    ++connection->capiRecord->outstanding;
    FromAbove(BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(block));
  }

  static constexpr int kBuffers = 4;
  static constexpr USHORT kBufferSize = 300;
  USHORT id = 0;
  NcciRecord* connection = nullptr;
  std::array<UCHAR*, kBuffers> buffers{};
  std::array<BufferDescriptor, kBuffers> descriptors{};
  int nextBuffer = 0;
  std::array<UCHAR, 2048> payload{};
  std::vector<Bytes> received;
};

TEST_F(X25EntityTest, ActivationConfiguresTheInstanceFromTheConnectionsB3Block) {
  // SetUp has already activated the entity, so the test just reads what that stored.
  const X25Configuration& configuration = x25Instances[1].configuration;
  EXPECT_EQ(configuration.ncpiForm, 20);
  EXPECT_EQ(configuration.modulus, 8);
  EXPECT_EQ(configuration.channelCount, 4);
  EXPECT_EQ(x25Instances[1].channels[0].lcn, 1);
}

TEST_F(X25EntityTest, OutgoingCallRestartsTheLayerAndConnects) {
  Connect();
  EXPECT_EQ(connection->capiRecord->state, NCCI_ACTIVE);
  // Offset 12 lies behind the 8-octet CAPI message header and the 4-octet NCCI.
  EXPECT_EQ(WordAt(received[0], 12), 0) << "CONNECT_B3_CONF info";
}

TEST_F(X25EntityTest, DataGoesOutWithItsQAndDBitsAndIsConfirmedWhenLayer2SentIt) {
  Connect();
  DataRequest({'a', 'b', 'c'}, DATA_B3_FLAG_Q | DATA_B3_FLAG_D, 7);
  EXPECT_TRUE(Commands().empty()) << "confirmed before layer 2 sent it";
  // D0 is the Q bit 80, the D bit 40 and modulo 8 (10) together; the third octet 00 is a data
  // packet with both sequence numbers 0 and no M bit.
  EXPECT_EQ(Sent(), Strings{"D0 01 00 61 62 63"});
  ASSERT_EQ(Commands(), std::vector<USHORT>{CAPI_DATA_B3_CONF});
  EXPECT_EQ(WordAt(received[0], CAPI_DATA_B3_CONF_DATA_HANDLE), 7);
  EXPECT_EQ(WordAt(received[0], CAPI_DATA_B3_CONF_INFO), 0);
}

TEST_F(X25EntityTest, ReceivedDataArrivesWithItsFlagsInTheBufferLayer2Filled) {
  Connect();
  BufferDescriptor* buffer = Receive("90 01 10 41 42");  // Q and M
  ASSERT_EQ(Commands(), std::vector<USHORT>{CAPI_DATA_B3_IND});
  EXPECT_EQ(WordAt(received[0], 16), 2) << "data length";
  EXPECT_EQ(WordAt(received[0], 20), DATA_B3_FLAG_Q | DATA_B3_FLAG_M) << "flags";
  // The data is not moved: `current` steps over the three header octets, which leaves 2 of the 5
  // octets received.
  EXPECT_EQ(buffer->current, buffer->buffer + 3);
}

TEST_F(X25EntityTest, InterruptIsSentForExpeditedDataAndItsConfirmationIndicated) {
  Connect();
  DataRequest({0x55}, DATA_B3_FLAG_EXPEDITED, 3);
  EXPECT_EQ(Sent(), Strings{"10 01 23 55"});
  // This is the peer's own interrupt (23), not the confirmation (27) of the one sent. The two
  // directions are independent, and the application gets its DATA_B3_CONF without waiting for the
  // peer's 27.
  Receive("10 01 23 66");
  EXPECT_EQ(Sent(), Strings{"10 01 27"}) << "INTERRUPT CONFIRMATION";
  const std::vector<USHORT> commands = Commands();
  ASSERT_EQ(commands, (std::vector<USHORT>{CAPI_DATA_B3_CONF, CAPI_DATA_B3_IND}));
  EXPECT_EQ(WordAt(received[1], 20), DATA_B3_FLAG_EXPEDITED);
}

TEST_F(X25EntityTest, ResetRequestWithoutParameterSendsResetRequestAndItsConfirmationIndicates) {
  Connect();
  // A null parameter means no NCPI, and the packet then carries cause 0 and diagnostic 0.
  FromAbove(BL_RESET_REQ, 0);
  EXPECT_EQ(Sent(), Strings{"10 01 1B 00 00"});
  Receive("10 01 1F");
  EXPECT_EQ(Commands(), std::vector<USHORT>{CAPI_RESET_B3_IND});
}

TEST_F(X25EntityTest, ClearReleasesLayer2BeforeDisconnectB3Ind) {
  Connect();
  FromAbove(BL_RELEASE_REQ, reinterpret_cast<ULONG_PTR>(Ncpi(0, {})));
  EXPECT_EQ(Sent(), Strings{"10 01 13 00 00"});
  // Set by hand, as the release request did not come through the NCCI entity.
  connection->capiRecord->state = NCCI_RELEASE_PASSED_DOWN;
  Receive("10 01 17");
  EXPECT_EQ(LowerPrimitives(), std::vector<USHORT>{BL_RELEASE_REQ}) << "the last clear releases layer 2";
  EXPECT_TRUE(Commands().empty()) << "DISCONNECT_B3_IND before layer 2 is down";
  FromBelow(BL_RELEASE_CONF);
  EXPECT_EQ(Commands(), std::vector<USHORT>{CAPI_DISCONNECT_B3_IND});
}

TEST_F(X25EntityTest, LossOfLayer2DisconnectsWithTheLayersOwnCauseInTheNcpi) {
  Connect();
  FromBelow(BL_RELEASE_IND);
  ASSERT_EQ(Commands(), std::vector<USHORT>{CAPI_DISCONNECT_B3_IND});
  EXPECT_EQ(WordAt(received[0], 12), 0) << "reason_b3";
  // The NCPI follows the two octets of reason_b3: length 5, three zero octets, then cause 0 with
  // bit 7 set (80) and diagnostic 0.
  EXPECT_EQ(Bytes(received[0].begin() + 14, received[0].end()), (Bytes{5, 0, 0, 0, 0x80, 0}));
}

TEST_F(X25EntityTest, IncomingCallIndicatesItsNcpiAndEstablishmentIsAnsweredAtOnce) {
  FromBelow(BL_ESTABLISH_IND);
  EXPECT_EQ(LowerPrimitives(), std::vector<USHORT>{BL_ESTABLISH_RESP});
  Receive("10 00 FB 00 00");
  EXPECT_EQ(Sent(), Strings{"10 00 FF"});
  Receive("10 02 0B 00 00 C9");
  ASSERT_EQ(Commands(), std::vector<USHORT>{CAPI_CONNECT_B3_IND});
  // This message has no info word, so the NCPI starts at 12. Its 6 octets are three head octets in
  // place of the packet header, then the block 00 00 C9 unchanged.
  EXPECT_EQ(Bytes(received[0].begin() + 12, received[0].end()), (Bytes{6, 0, 0, 0, 0, 0, 0xC9}));
}

TEST_F(X25EntityTest, DataRequestWithoutFreeDescriptorIsRefusedUpward) {
  Connect();
  const std::vector<X25Packet*> taken = TakeEveryDescriptor();
  DataRequest({'x'}, 0, 9);
  // Freed after the request has settled, so it met an empty pool, and before the ASSERT, which
  // could leave the test with descriptors still taken.
  for (X25Packet* packet : taken) X25PacketFree(packet);
  ASSERT_EQ(Commands(), std::vector<USHORT>{CAPI_DATA_B3_CONF});
  EXPECT_EQ(WordAt(received[0], CAPI_DATA_B3_CONF_INFO), CAPI_MESSAGE_OS_RESOURCE);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(X25EntityTest, ReceivedFrameWithoutFreeDescriptorGoesBackToLayer2) {
  Connect();
  const std::vector<X25Packet*> taken = TakeEveryDescriptor();
  BufferDescriptor* buffer = Receive("10 01 00 41");
  for (X25Packet* packet : taken) X25PacketFree(packet);
  ASSERT_FALSE(lower.empty());
  EXPECT_EQ(lower.back().primitive, BL_DATA_RESP);
  // The same descriptor must come back, or layer 2 would be short of a receive buffer.
  EXPECT_EQ(lower.back().data, reinterpret_cast<ULONG_PTR>(buffer));
}

TEST_F(X25EntityTest, ShutdownFreesTheSlot) {
  Connect();
  X25Entity(connection, BL_SHUTDOWN, 0);
  EXPECT_EQ(X25SlotOf(connection), nullptr);
  // Activated again so that the shutdown in TearDown finds an instance.
  X25Entity(connection, BL_ACTIVATE, 0);
  Pump();
}

TEST_F(X25EntityTest, NothingIsDeliveredToAConnectionBeingTornDown) {
  Connect();
  connection->teardown = 1;
  Receive("10 01 00 41");
  // Cleared only after Receive has settled, so a wrongly delivered message would already be in the
  // application's queue.
  connection->teardown = 0;
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
