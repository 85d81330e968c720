/*
 * Runs real worker threads on a simulated kernel and checks what reaches the handlers, in which
 * order and on which thread. SetUp installs recording handlers for two entities; a test posts or
 * sends messages, lets the threads run until idle and compares the shared record. Time moves on
 * through AdvanceMs, which lets a test tell a kick from the worker's own period.
 */
#include "entity_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "entity_dispatch.h"
#include "entity_kick.h"
#include "kernel_test_support.h"
#include "ncci_record.h"
#include "nt/ps.h"
#include "ntctl/clock.h"
#include "stack_thread.h"

namespace {

struct Delivered {
  USHORT entity;
  NcciRecord* connection;
  USHORT primitive;
  ULONG_PTR data;
  bool operator==(const Delivered&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Delivered& d) {
  return out << "{entity " << d.entity << ", " << d.connection << ", primitive " << d.primitive << ", " << d.data
             << "}";
}

// Guards the two vectors below, which handlers on several workers may fill while the test thread
// reads.
std::mutex lock;
std::vector<Delivered> delivered;
std::vector<PETHREAD> deliveringThreads;
std::atomic<bool> mutexHeldInHandler;

// A handler is not told which entity it serves, so the number is fixed as a template argument at
// installation.
template <USHORT entity>
void Record(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  // The state of a kernel mutex is 1 when free and 0 or less when owned. This shows that it is
  // held, not by whom.
  mutexHeldInHandler = KeReadStateMutex(&connection->mutex) <= 0;
  std::lock_guard guard(lock);
  delivered.push_back({entity, connection, primitive, data});
  deliveringThreads.push_back(PsGetCurrentThread());
}

std::vector<Delivered> Taken() {
  std::lock_guard guard(lock);
  return delivered;
}

class EntityWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageKernel();
    TraceCapture::Attach();
    StackBusyCount = 0;
    delivered.clear();
    deliveringThreads.clear();
    EntityInstall(ENTITY_BCH_CONTROLLER, Record<ENTITY_BCH_CONTROLLER>);
    EntityInstall(ENTITY_NCCI, Record<ENTITY_NCCI>);
  }
  void TearDown() override {
    // A connection that was never bound, or was stopped in the test, has no worker, and stopping
    // it returns true.
    for (NcciRecord& connection : connections_) EXPECT_TRUE(EntityStopWorker(&connection));
    ntctl::RunUntilIdle();
    forwardSeams = {};
  }
  NcciRecord* Bound(ULONG index) {
    EXPECT_EQ(EntityAllocWorker(&connections_[index]), 1u);
    return &connections_[index];
  }
  NcciRecord* Running(ULONG index) {
    NcciRecord* connection = Bound(index);
    EXPECT_EQ(EntityStartWorker(connection), 1u);
    ntctl::RunUntilIdle();
    return connection;
  }
  // One more than there are workers, so that a test can ask for a context when all are taken.
  NcciRecord connections_[ENTITY_WORKERS + 1]{};
};

TEST_F(EntityWorkerTest, ThirtyOnePostsArriveInOrderOnTheWorkerTheThirtySecondIsRefusedCountedAndTraced) {
  NcciRecord* connection = Bound(0);
  // Posting before the thread exists keeps the ring from being emptied meanwhile, so the 31 places
  // fill up predictably.
  for (ULONG n = 0; n < ENTITY_QUEUE_SLOTS - 1; ++n) {
    ASSERT_TRUE(SyncEntityPost(ENTITY_NCCI, connection, BL_DATA_IND, n)) << "post " << n;
  }
  EXPECT_FALSE(SyncEntityPost(ENTITY_NCCI, connection, BL_DATA_IND, 99)) << "the 32nd does not fit";
  EXPECT_EQ(EntityDroppedCount(), 1u);
  ASSERT_EQ(EntityStartWorker(connection), 1u);
  ntctl::RunUntilIdle();
  const std::vector<Delivered> got = Taken();
  ASSERT_EQ(got.size(), ENTITY_QUEUE_SLOTS - 1);
  for (ULONG n = 0; n < got.size(); ++n) {
    EXPECT_EQ(got[n], (Delivered{ENTITY_NCCI, connection, BL_DATA_IND, n}));
  }
  EXPECT_TRUE(mutexHeldInHandler.load()) << "entities run holding the connection's mutex";
  EXPECT_NE(deliveringThreads.front(), PsGetCurrentThread()) << "the worker delivers, not the poster";
  const std::vector<TraceCapture::Line> lines = TraceCapture::Lines();
  // The worker traces the refused post after its pass; the 31 deliveries themselves leave no line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "EntityPost: 1 entity message(s) dropped");
}

TEST_F(EntityWorkerTest, APostToAConnectionWithoutWorkerIsRefusedAndCounted) {
  NcciRecord connection{};
  EXPECT_FALSE(SyncEntityPost(ENTITY_NCCI, &connection, BL_DATA_CONF, 1));
  EXPECT_EQ(EntityDroppedCount(), 1u);
  EXPECT_FALSE(EntityWorkPending());
}

TEST_F(EntityWorkerTest, APostWaitsForTheKickOrTheWorkersPeriod) {
  // Running lets the first pass, which needs no kick, finish on an empty queue, so the post below
  // meets a waiting worker.
  NcciRecord* connection = Running(0);
  ASSERT_TRUE(SyncEntityPost(ENTITY_BCH_CONTROLLER, connection, BL_ACTIVATE, 0));
  ntctl::RunUntilIdle();
  EXPECT_TRUE(Taken().empty()) << "posting does not wake the worker";
  EXPECT_TRUE(EntityWorkPending());
  EntityKick();
  ntctl::RunUntilIdle();
  EXPECT_EQ(Taken(), (std::vector<Delivered>{{ENTITY_BCH_CONTROLLER, connection, BL_ACTIVATE, 0}}));
  EXPECT_FALSE(EntityWorkPending());

  ASSERT_TRUE(SyncEntityPost(ENTITY_BCH_CONTROLLER, connection, BL_SHUTDOWN, 0));
  AdvanceMs(ENTITY_WORKER_PERIOD_MS);
  EXPECT_EQ(Taken().size(), 2u) << "an unkicked worker still looks every 100 ms";
}

TEST_F(EntityWorkerTest, EntitySendDeliversAtOnceInTheCallersThreadAndNumbersWithoutEntityDoNothing) {
  // Binding is enough here: it sets up the mutex that EntityDispatch takes, and no worker thread
  // is needed.
  NcciRecord* connection = Bound(0);
  // 6 and 22 lie just outside the range and 14 and 18 are the gaps within it. Each number is also
  // sent as the data, so the one delivery carries 9.
  for (USHORT entity : {USHORT{6}, USHORT{14}, USHORT{18}, USHORT{22}, USHORT{ENTITY_BCH_CONTROLLER}}) {
    EntitySend(entity, connection, BL_ACTIVATE, entity);
  }
  EXPECT_EQ(Taken(), (std::vector<Delivered>{{ENTITY_BCH_CONTROLLER, connection, BL_ACTIVATE, 9}}));
  EXPECT_EQ(deliveringThreads.front(), PsGetCurrentThread());
  EXPECT_TRUE(TraceCapture::Lines().empty());

  // SetUp installs no handler for this entity, although its number is valid.
  EntitySend(ENTITY_X25, connection, BL_ACTIVATE, 0);
  const std::vector<TraceCapture::Line> lines = TraceCapture::Lines();
  ASSERT_EQ(lines.size(), 1u) << "an entity whose layer is missing is traced, not silent";
  EXPECT_EQ(lines[0].text, "EntityDispatch: entity 11 not in the driver, primitive 0 dropped");
}

TEST_F(EntityWorkerTest, ThreeWorkersAreBoundAtMostAndAStoppedOneIsFreeAgain) {
  for (ULONG i = 0; i < ENTITY_WORKERS; ++i) Running(i);
  EXPECT_EQ(EntityAllocWorker(&connections_[ENTITY_WORKERS]), 0u);
  EXPECT_EQ(connections_[ENTITY_WORKERS].worker, nullptr);
  EXPECT_TRUE(EntityStopWorker(&connections_[1]));
  EXPECT_EQ(connections_[1].worker, nullptr);
  EXPECT_EQ(EntityAllocWorker(&connections_[ENTITY_WORKERS]), 1u);
  // The context this connection used now serves the fourth one, but its own worker pointer is
  // null, so the post is refused.
  EXPECT_FALSE(SyncEntityPost(ENTITY_NCCI, &connections_[1], BL_DATA_IND, 0)) << "a stopped connection takes nothing";
}

TEST_F(EntityWorkerTest, ConnectionsHaveQueuesOfTheirOwn) {
  NcciRecord* first = Running(0);
  NcciRecord* second = Running(1);
  for (ULONG n = 0; n < ENTITY_QUEUE_SLOTS - 1; ++n) ASSERT_TRUE(SyncEntityPost(ENTITY_NCCI, first, BL_DATA_IND, n));
  EXPECT_TRUE(SyncEntityPost(ENTITY_NCCI, second, BL_DATA_IND, 7)) << "a full queue of one connection blocks no other";
  EntityKick();
  ntctl::RunUntilIdle();
  // 31 messages from the full queue and 1 from the other make 32, which happens to equal the slot
  // count.
  EXPECT_EQ(Taken().size(), ENTITY_QUEUE_SLOTS);
}

}  // namespace
