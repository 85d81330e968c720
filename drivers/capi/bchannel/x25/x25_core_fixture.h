// Test support of this folder: the packet-layer core of one connection on B
// channel 1, driven through entity 13 on the virtual clock, with what it
// sends to layer 2 and to the user side recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "entity_worker.h"
#include "kernel_test_support.h"
#include "ncci_record.h"
#include "testsupport/hex.h"
#include "x25_core.h"
#include "x25_message.h"
#include "x25_scheduler.h"
#include "x25_seams.h"
#include "x25_slot.h"

namespace x25test {

inline constexpr UCHAR kChannel = 1;
inline constexpr USHORT kNcci = 1;
inline constexpr USHORT kLowerEntity = 10;

// What the core handed out.
struct Output {
  UCHAR type;
  USHORT ncci;
  std::vector<UCHAR> bytes;
};

struct Post {
  USHORT entity;
  USHORT primitive;
  ULONG_PTR data;
};

class X25CoreTest : public ::testing::Test {
 protected:
  // A connection whose worker queue the test reads instead of a thread.
  static inline NcciRecord record{};
  static inline NcciRecord* connection = &record;
  static inline std::vector<Output> toLink;
  static inline std::vector<Output> toUser;
  static inline std::deque<Post> posts;
  static inline USHORT connectionNcci = kNcci;

  void SetUp() override {
    ResetMessageKernel();
    record = {};
    EntityWorkersInit();
    ASSERT_EQ(EntityAllocWorker(connection), 1u);
    X25SlotsInit();
    X25InitDefaults();
    toLink.clear();
    toUser.clear();
    posts.clear();
    connectionNcci = kNcci;
    x25Seams.post = [](USHORT entity, NcciRecord*, USHORT primitive, ULONG_PTR data) {
      posts.push_back({entity, primitive, data});
      return true;
    };
    x25Seams.connectionById = [](UCHAR id) { return id == kChannel ? connection : nullptr; };
    x25Seams.lowerEntity = [](NcciRecord*) { return kLowerEntity; };
    x25Seams.connectionNcci = [](NcciRecord*) { return connectionNcci; };
    x25Seams.userIndication = [](X25Packet* p) { Record(toUser, p); };
    x25Seams.linkRequest = [](X25Packet* p) { Record(toLink, p); };
    ASSERT_NE(X25SlotTake(connection), nullptr);
  }

  void TearDown() override {
    forwardSeams = {};
    x25Seams = {};
  }

  static void Record(std::vector<Output>& to, X25Packet* p) {
    to.push_back({p->type, p->ncciNumber, std::vector<UCHAR>(p->data, p->data + p->length)});
    X25PacketFree(p);
  }

  static X25Packet* Message(UCHAR type, const std::vector<UCHAR>& bytes, USHORT ncci = kNcci) {
    X25Packet* p = X25PacketAllocOwn(connection);
    EXPECT_NE(p, nullptr) << "no packet descriptor left";
    if (p == nullptr) return nullptr;
    p->type = type;
    p->connectionId = kChannel;
    p->ncciNumber = ncci;
    X25PacketPrepend(p, static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), p->data);
    return p;
  }

  // Moves what waits in the connection's worker queue (the timers' posts)
  // to the recorded posts.
  static void TakeWorkerQueue() {
    WorkerContext& worker = *connection->worker;
    while (worker.readIndex.load() != worker.writeIndex.load()) {
      const EntityMessage& message = worker.slots[worker.readIndex.load()];
      posts.push_back({message.entity, message.primitive, message.data});
      worker.readIndex.store((worker.readIndex.load() + 1) % ENTITY_QUEUE_SLOTS);
    }
  }
  // Runs what entity 13 has been posted until nothing is left (bounded).
  static void Pump() {
    TakeWorkerQueue();
    for (int n = 0; n < 1000 && !posts.empty(); ++n) {
      const Post post = posts.front();
      posts.pop_front();
      if (post.entity == X25_SCHEDULER_ENTITY) X25SchedulerEntity(connection, post.primitive, post.data);
    }
  }
  // Lets the 50 ms continuations run until both rings are empty.
  static void Drain() {
    Pump();
    for (int n = 0; n < 100; ++n) {
      X25Slot* slot = X25SlotOf(connection);
      if (slot->userRing.count == 0 && slot->linkRing.count == 0 && posts.empty()) return;
      Advance(X25_DRAIN_INTERVAL_MS);
    }
  }
  static void Advance(ULONG ms) {
    AdvanceMs(ms);
    TimerTick();
    Pump();
  }

  static void FromUser(UCHAR type, const std::vector<UCHAR>& bytes, USHORT ncci = kNcci) {
    X25SchedulerEntity(connection, X25_PRIM_USER_TO_CORE, reinterpret_cast<ULONG_PTR>(Message(type, bytes, ncci)));
    Drain();
  }
  static void FromLink(UCHAR type, const std::vector<UCHAR>& bytes = {}) {
    X25SchedulerEntity(connection, X25_PRIM_LINK_TO_CORE, reinterpret_cast<ULONG_PTR>(Message(type, bytes)));
    Drain();
  }
  static void Received(const std::string& hex) { FromLink(X25_MSG_DATA_RECEIVED, testsupport::BytesOfHex(hex)); }

  // The 18-byte activation of B3 protocol `protocol` (2 ISO 8208, 1 T.90NL)
  // on LCN `ltc` to `htc`, modulus `modulus`.
  static void Activate(UCHAR modulus = 8, USHORT ltc = 1, USHORT htc = 4, UCHAR protocol = 2) {
    const auto lo = [](USHORT v) { return static_cast<UCHAR>(v & 0xFF); };
    const auto hi = [](USHORT v) { return static_cast<UCHAR>(v >> 8); };
    FromUser(X25_MSG_ACTIVATION,
             {protocol, 0, 0, 0, 0, 0, lo(ltc), hi(ltc), lo(htc), hi(htc), 0, 0, 0, 0, modulus, 0, 2, 0});
  }

  // Packets sent to layer 2 since the last call, as hex.
  static std::vector<std::string> SentPackets() {
    std::vector<std::string> sent;
    for (const Output& o : toLink) {
      if (o.type == X25_MSG_DATA) sent.push_back(testsupport::Hex(o.bytes));
    }
    toLink.clear();
    return sent;
  }
  // Message types to the user since the last call.
  static std::vector<UCHAR> UserTypes() {
    std::vector<UCHAR> types;
    for (const Output& o : toUser) types.push_back(o.type);
    return types;
  }

  // Layer 2 up at this side's request, restart done: the instance is ready.
  static void BringUp() {
    Activate();
    FromLink(X25_MSG_INCOMING);
    Received("10 00 FB 00 00");
    toLink.clear();
    toUser.clear();
  }
  // An outgoing call on LCN 1 connected.
  static void Connect() {
    BringUp();
    FromUser(X25_MSG_CONNECT_REQUEST, {0});
    Received("10 01 0F");
    toLink.clear();
    toUser.clear();
  }
  static X25Channel& Channel(UCHAR position = 0) { return x25Instances[kChannel].channels[position]; }
};

}  // namespace x25test
