// Layer 1's handler driven directly, without threads: its user and address
// tables, who gets a received frame, the trace user, what it gives back to
// the stack pool, and its instance's end.
#include "l1_entity.h"

#include <gtest/gtest.h>

#include <vector>

#include "bind_hardware_access.h"
#include "block_chain.h"
#include "d_channel_receive.h"
#include "d_frame.h"
#include "l1_state_machine.h"
#include "l1_test_support.h"
#include "l1_timers.h"
#include "l1_trace.h"
#include "l1_users.h"
#include "nt/irql.h"
#include "stack_pool.h"
#include "stack_ring.h"
#include "testsupport/row_name.h"
#include "timer_service.h"

namespace l1test {
namespace {

// Notes the level each port write is made at.
class LevelRecordingDevice : public hwtest::RecordingDevice {
 public:
  // The level is noted before the write is passed on, and the latest write wins. With no write at
  // all lastIrql keeps PASSIVE_LEVEL.
  void WritePort(USHORT port, ULONG width, ULONG value) override {
    lastIrql = KeGetCurrentIrql();
    RecordingDevice::WritePort(port, width, value);
  }
  KIRQL lastIrql = PASSIVE_LEVEL;
};

// Stands in for the class-2 handler. A new instance gets a nonzero context computed from its id,
// so user 0x0201 has context 0xC0201 and a test can tell which context belongs to which user.
ULONG_PTR UserClass(ULONG_PTR, USHORT primitive, USHORT parameter, ULONG_PTR) {
  return primitive == INSTANCE_CREATE ? 0xC0000 + parameter : 0;
}

// Walks the pool from header to header, each length leading to the next, and counts the allocated
// blocks. A zero length ends the walk as well, since it would never move on. Tests compare the
// count before and after to see who kept a block.
std::size_t PoolBlocksInUse() {
  std::size_t blocks = 0;
  for (const auto* bytes = static_cast<const UCHAR*>(StackPoolArea());;) {
    const auto* header = reinterpret_cast<const SubBlockHeader*>(bytes);
    if (header->tag == POOL_TAG_END || header->length == 0) return blocks;
    if (header->tag == POOL_TAG_ALLOCATED) ++blocks;
    bytes += header->length;
  }
}

class L1EntityTest : public hwtest::HwFixture {
 protected:
  // The order matters: the pool must exist before INSTANCE_CREATE takes the instance from it, and
  // the record must be bound to its hardware access before the handler can reach the chip.
  void SetUp() override {
    HwFixture::SetUp();
    PoolInit();
    forwardSeams.l2Entity = UserClass;
    ntctl::Bus::Machine().ClaimPorts(device, {kOffsetPorts.isacPort, 8});
    record = hwtest::RecordFor(kOffsetPorts.kind, kOffsetPorts.isacPort, kOffsetPorts.hscxPort);
    // A request for activation is turned down unless this is 1.
    record.ChipsActive = 1;
    record.ControllerNumber = 1;
    ASSERT_EQ(BindHardwareAccess(&record), 1u);
    context = L1Entity(0, INSTANCE_CREATE, LAYER1, 0);
    ASSERT_NE(context, 0u);
    layer1 = reinterpret_cast<L1Instance*>(context);
    // The fixture links adapter and instance in both directions itself; the second link is the one
    // INSTANCE_DESTROY has to clear.
    layer1->adapter = &record;
    record.Layer1 = layer1;
  }

  // Calls the handler directly, so changes to the instance are visible on return, while whatever
  // it posts waits in the ring until Posted() takes it.
  ULONG_PTR Send(USHORT primitive, USHORT parameter, ULONG_PTR data = 0) {
    return L1Entity(context, primitive, parameter, data);
  }
  // The instance comes from UserClass through forwardSeams, so this works only after SetUp has set
  // l2Entity.
  USHORT NewUser() { return static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L2)); }
  void AddAddress(USHORT user, USHORT sapi, USHORT tei, bool add = true) {
    // The record must be a pool block because the handler takes it over and frees it, whether or
    // not the table changes.
    auto* address = static_cast<LinkAddress*>(PoolAlloc(sizeof(LinkAddress)));
    *address = {user, sapi, tei};
    Send(L1_SET_ADDRESS, add ? 1 : 0, reinterpret_cast<ULONG_PTR>(address));
  }
  // What layer 1 posted, taken from the ring.
  std::vector<StackMessage> Posted() {
    // Empties the ring as it reads, so a second call returns only what was posted since. Each
    // message is copied before the ring advances, because the pointer refers to a slot that may
    // then be reused.
    std::vector<StackMessage> posted;
    for (const StackMessage* m = StackRingHead(); m != nullptr; m = StackRingHead()) {
      posted.push_back(*m);
      StackRingAdvance();
    }
    return posted;
  }
  // A frame as the interrupt service hands it over.
  DFrameRx* Received(const std::vector<UCHAR>& octets, USHORT status = 0) {
    // Makes two pool blocks, record and octets, which both belong to the handler once sent. The
    // buffer has its full size even for an empty frame, and octets must not hold more than
    // D_RX_BUFFER.
    auto* frame = static_cast<DFrameRx*>(PoolAlloc(sizeof(DFrameRx)));
    frame->status = status;
    frame->length = static_cast<USHORT>(octets.size());
    frame->octets = static_cast<UCHAR*>(PoolAlloc(D_RX_BUFFER));
    std::copy(octets.begin(), octets.end(), frame->octets);
    return frame;
  }
  // Frees what the messages carried, as their receivers would.
  static void FreeCarried(const std::vector<StackMessage>& posted) {
    // Frames and trace records own a second block, which is freed first because its pointer lies
    // in the record. Other messages, such as L1_ACTIVATION_IND, carry a plain value and are passed
    // over.
    for (const StackMessage& m : posted) {
      if (m.primitive == L1_FRAME_IND) {
        auto* frame = reinterpret_cast<DFrameRx*>(m.data);
        PoolFree(frame->octets);
        PoolFree(frame);
      } else if (m.primitive == L1_TRACE_IND) {
        auto* trace = reinterpret_cast<L1TraceRecord*>(m.data);
        PoolFree(trace->data);
        PoolFree(trace);
      }
    }
  }

  // Class 1 in the high byte, registry slot 1 in the low byte.
  static constexpr USHORT LAYER1 = 0x0101;
  LevelRecordingDevice device;
  AdapterRecord record{};
  ULONG_PTR context = 0;
  // The same object as context, seen as a structure; not to be read after INSTANCE_DESTROY.
  L1Instance* layer1 = nullptr;
};

TEST_F(L1EntityTest, TheUserTableHoldsTenAndIgnoresWhatItCannotTake) {
  std::vector<USHORT> users;
  // One user more than the table has slots. The eleventh registration must leave the first ten as
  // they are.
  for (int i = 0; i < 11; ++i) users.push_back(NewUser());
  for (USHORT user : users) Send(L1_REGISTER_USER, user, 1);
  for (ULONG slot = 0; slot < L1_USERS; ++slot) {
    EXPECT_EQ(layer1->users[slot], users[slot]);
    EXPECT_EQ(layer1->userContexts[slot], 0xC0000u + users[slot]) << "the user's context beside it";
  }
  Send(L1_REGISTER_USER, 0x0277, 0);  // not registered
  Send(L1_REGISTER_USER, users[3], 0);
  EXPECT_EQ(layer1->users[3], 0);
  EXPECT_EQ(layer1->userContexts[3], 0u);
  EXPECT_EQ(layer1->users[4], users[4]);
  // Slots 0 to 2 and 4 to 9 are still taken, so the user refused earlier now fits into slot 3.
  Send(L1_REGISTER_USER, users[10], 1);
  EXPECT_EQ(layer1->users[3], users[10]) << "the freed slot is taken first";
}

TEST_F(L1EntityTest, AddressesAreAddedToFreeEntriesRemovedWhenEqualAndTheirRecordsFreed) {
  const std::size_t before = PoolBlocksInUse();
  // TEIs 1 to 10 fill entries 0 to 9, and TEI 11 finds no room.
  for (USHORT tei = 1; tei <= 11; ++tei) AddAddress(0x0202, 0, tei);
  EXPECT_EQ(layer1->addresses[9].tei, 10) << "ten entries";
  // TEI 4 sits in entry 3. Removal clears that entry without moving the later ones down, so entry
  // 4 still holds TEI 5.
  AddAddress(0x0202, 0, 4, false);
  AddAddress(0x0202, 0, 99, false);  // no equal entry
  EXPECT_EQ(layer1->addresses[3].user, 0);
  EXPECT_EQ(layer1->addresses[4].tei, 5);
  // Thirteen records were sent, and the two that changed nothing must have been freed too.
  EXPECT_EQ(PoolBlocksInUse(), before) << "a LinkAddress record stayed in the pool";
}

// One received frame and who gets it. The SAPI is the first octet shifted right by 2 and the TEI
// the second shifted right by 1: 0xFC, 0xFF gives 63 and 127, while 0x02, 0x0B gives 0 and 5. A
// missing octet matches only the wildcard, so the one-octet frame misses entry 4 and the empty
// frame reaches entry 2 alone.
struct RoutingCase {
  const char* name;
  std::vector<UCHAR> frame;
  std::vector<int> receivers;  // indexes of the address entries below that get a copy
};
// Lets the test framework print the row's name in place of its raw bytes.
void PrintTo(const RoutingCase& row, std::ostream* out) { *out << row.name; }

// Entries: 0 {63, 127}, 1 {63, 127} of another user, 2 {any, any}, 3 {0, any}, 4 {any, 5}.
const RoutingCase kRoutingCases[] = {
    {"BroadcastOfTeiManagement", {0xFC, 0xFF, 0x03, 0x0F}, {0, 1, 2}},
    {"SignallingToTei5", {0x02, 0x0B, 0x03}, {2, 3, 4}},
    {"NoEntryButTheWildOne", {0x40, 0x0B, 0x03}, {2, 4}},
    {"OneOctetHasNoTei", {0x00}, {2, 3}},
    {"EmptyFrameHasNoAddress", {}, {2}},
};

class L1Routing : public L1EntityTest, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(L1Routing, EachMatchingEntryGetsACopyOfItsOwn) {
  const USHORT users[] = {NewUser(), NewUser(), NewUser(), NewUser(), NewUser()};
  const USHORT addresses[][2] = {{63, 127}, {63, 127}, {0xFFFF, 0xFFFF}, {0, 0xFFFF}, {0xFFFF, 5}};
  for (int i = 0; i < 5; ++i) AddAddress(users[i], addresses[i][0], addresses[i][1]);
  const USHORT traceUser = NewUser();
  Send(L1_SET_TRACE_USER, 1, traceUser);
  // Counted after the users, addresses and trace user are set up, so that only the frame and what
  // comes of it can change the number.
  const std::size_t before = PoolBlocksInUse();
  const RoutingCase& c = GetParam();
  // A frame with a CRC error shows that layer 1 does not filter by status but hands it on.
  Send(L1_RECEIVED_FRAME, 0, reinterpret_cast<ULONG_PTR>(Received(c.frame, D_RX_CRC_ERROR)));
  const std::vector<StackMessage> posted = Posted();
  // One message more than there are receivers: the trace record, posted ahead of the copies, which
  // therefore start at index 1 and follow the order of the address entries.
  ASSERT_EQ(posted.size(), c.receivers.size() + 1);
  EXPECT_EQ(posted[0].instanceId, traceUser);
  EXPECT_EQ(posted[0].primitive, L1_TRACE_IND);
  const UCHAR* seen = nullptr;
  for (std::size_t i = 0; i < c.receivers.size(); ++i) {
    const StackMessage& m = posted[i + 1];
    EXPECT_EQ(m.instanceId, users[c.receivers[i]]);
    EXPECT_EQ(m.primitive, L1_FRAME_IND);
    const auto* copy = reinterpret_cast<const DFrameRx*>(m.data);
    EXPECT_EQ(copy->source, LAYER1);
    EXPECT_EQ(copy->status, D_RX_CRC_ERROR) << "the status travels with the copy";
    EXPECT_EQ(std::vector<UCHAR>(copy->octets, copy->octets + copy->length), c.frame);
    EXPECT_NE(copy->octets, seen) << "two receivers share one copy";
    seen = copy->octets;
  }
  // The copies and the trace record belong to their receivers. Once these are freed, a surplus
  // block can only be the original frame or its buffer.
  FreeCarried(posted);
  EXPECT_EQ(PoolBlocksInUse(), before) << "the received frame was not given back";
}

INSTANTIATE_TEST_SUITE_P(Frames, L1Routing, ::testing::ValuesIn(kRoutingCases), testsupport::RowName());

TEST_F(L1EntityTest, ALineWithoutDChannelSignallingDropsItsFramesUnseen) {
  record.DProtocol = 8000;
  // A wildcard address and a trace user are both in place, so the frame would show up in the ring
  // if it were handled at all.
  AddAddress(NewUser(), 0xFFFF, 0xFFFF);
  Send(L1_SET_TRACE_USER, 1, NewUser());
  const std::size_t before = PoolBlocksInUse();
  Send(L1_RECEIVED_FRAME, 0, reinterpret_cast<ULONG_PTR>(Received({0x02, 0xFF, 0x03})));
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(PoolBlocksInUse(), before);
}

TEST_F(L1EntityTest, WithoutATraceUserNothingIsTraced) {
  const USHORT user = NewUser();
  Send(L1_REGISTER_USER, user, 1);
  Send(L1_SET_TRACE_USER, 1, NewUser());
  Send(L1_SET_TRACE_USER, 0, 0x0333);  // clears whatever the data
  EXPECT_EQ(layer1->traceUser, 0);
  // AI8 in state 0 activates the line, which would post a trace record if a trace user were set.
  // The single message is the registered user's report.
  Send(L1_EVENT, L1_EVENT_AI8);
  const std::vector<StackMessage> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].instanceId, user);
  EXPECT_EQ(posted[0].primitive, L1_ACTIVATION_IND);
  EXPECT_EQ(posted[0].parameter, LAYER1);
  EXPECT_EQ(posted[0].data, L1_ACTIVATED);
}

// A full stack ring refuses what layer 1 posts: each record it would have
// carried goes back to the pool instead of being lost with it.
TEST_F(L1EntityTest, WhatAFullStackRingRefusesGoesBackToThePool) {
  AddAddress(NewUser(), 0xFFFF, 0xFFFF);
  Send(L1_SET_TRACE_USER, 1, NewUser());
  const std::size_t before = PoolBlocksInUse();
  // This many posts leave the ring full, as the drop count after the next post confirms.
  for (ULONG i = 0; i < STACK_RING_SLOTS - 1; ++i) StackPost(0x0999, 1, 0, 0);
  // Read after the filling, so the difference is due to the received frame alone.
  const ULONG dropped = StackDroppedCount();
  // A frame end in the chip: RSTA valid with a good CRC, three octets.
  device.portValues[kOffsetPorts.isacData] = 0xA3;
  IsacReceiveFrame(layer1, 1);
  EXPECT_EQ(StackDroppedCount(), dropped + 1) << "the frame's post was not refused";
  // The instance must let go of the buffer once the frame is complete, or a later frame or
  // INSTANCE_DESTROY would use a block already given back.
  EXPECT_EQ(layer1->rxBuffer, nullptr);
  EXPECT_EQ(PoolBlocksInUse(), before) << "the refused frame kept its buffer or record";
  // This time both the trace record and the receiver's copy are refused, and AI8 then adds the
  // trace record of the activation.
  Send(L1_RECEIVED_FRAME, 0, reinterpret_cast<ULONG_PTR>(Received({0x02, 0xFF, 0x03})));
  Send(L1_EVENT, L1_EVENT_AI8);
  EXPECT_EQ(PoolBlocksInUse(), before) << "a refused copy or trace record stayed taken";
}

TEST_F(L1EntityTest, TheInstanceTakesItsTimersQueueAndBufferWithItAndLeavesTheController) {
  const std::size_t base = PoolBlocksInUse();  // the instance itself
  // Leaves the machine in state 3 with timer 1 running. Since frames go out only in state 6, the
  // one sent below stays in the queue.
  Send(L1_EVENT, L1_EVENT_ACTIVATE);
  ASSERT_TRUE(L1TimerRunning(layer1, L1_TIMER_ACTIVATION));
  auto* frame = static_cast<DFrameTx*>(PoolAlloc(sizeof(DFrameTx)));
  *frame = {};
  frame->headerLength = 3;
  Send(L1_SEND_FRAME, 0, reinterpret_cast<ULONG_PTR>(frame));
  // Imitates a frame whose reception is still under way.
  layer1->rxBuffer = static_cast<UCHAR*>(PoolAlloc(D_RX_BUFFER));
  Posted();
  // From here context and layer1 point to freed memory, so the checks look only at the adapter
  // record, the timer slots and the pool.
  L1Entity(context, INSTANCE_DESTROY, 0, 0);
  EXPECT_EQ(record.Layer1, nullptr) << "the interrupt service would still find the freed instance";
  // A timer left behind would expire with a pointer to the freed instance.
  for (ULONG slot = 0; slot < TIMER_SLOTS; ++slot) EXPECT_EQ(TimerSlotAt(slot).id, 0) << "slot " << slot;
  // One less than base, which counted the instance; the queued frame and the receive buffer came
  // later and must be gone as well.
  EXPECT_EQ(PoolBlocksInUse(), base - 1);
}

TEST_F(L1EntityTest, SyncL1EntityRunsTheHandlerUnderTheInterruptsLock) {
  InterruptSource source(0x51, [] {});
  // Drops the writes made during SetUp, so that a trace that is not empty proves the shutdown
  // reached the chip.
  device.Clear();
  // L1_SHUTDOWN serves here because it writes to the chip, and the device notes the level of that
  // write while the handler is still running.
  EXPECT_EQ(SyncL1Entity(context, L1_SHUTDOWN, 0, 0), 0u);
  ASSERT_FALSE(device.trace.empty()) << "the chip was not shut down";
  EXPECT_GT(device.lastIrql, DISPATCH_LEVEL) << "the handler ran outside SyncCall";
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// The machine driven directly from a chosen state, with its timers set up.
struct MachineCase {
  const char* name;
  USHORT state;
  // What holds before the event. Rows for an expired timer have it false, because expiry clears
  // the timer's field before the event arrives.
  bool t1, t2, chipsActive;
  USHORT event;
  // The state once follow-ups have run, which may differ from the one the event's own row names.
  USHORT next;
  std::vector<USHORT> reports;
  bool t1After, t2After;
};
void PrintTo(const MachineCase& row, std::ostream* out) { *out << row.name; }

// Several rows differ only in the timers. PU in state 6 with timer 1 stopped starts timer 2 and
// reports nothing yet; DI in state 6 with timer 1 running reports OFF at once. Event 0x12C appears
// in no section, so it must change nothing.
const MachineCase kMachineCases[] = {
    {"RequestWhileTheBoardIsNotReady", 0, false, false, false, L1_EVENT_ACTIVATE, 0, {OFF}, false, false},
    {"RequestStartsTimer1", 0, false, false, true, L1_EVENT_ACTIVATE, 3, {}, true, false},
    {"NetworkActivatedTheLineItself", 0, false, false, true, L1_EVENT_AI8, 6, {ON}, false, false},
    {"NetworkActivatedAtPriority10", 0, false, true, true, L1_EVENT_AI10, 6, {ON}, false, false},
    {"SecondRequestIsIgnored", 3, true, false, true, L1_EVENT_ACTIVATE, 3, {}, true, false},
    {"RsyKeepsTimer1", 3, true, false, true, L1_EVENT_RSY, 4, {}, true, false},
    {"EventWithoutARow", 0, false, false, true, 0x12C, 0, {}, false, false},
    {"DrWhileTimer1Runs", 4, true, false, true, L1_EVENT_DR, 2, {}, true, false},
    {"DrWithBothTimersStopped", 4, false, false, true, L1_EVENT_DR, 0, {OFF}, false, false},
    {"DrWhileOnlyTimer2Runs", 4, false, true, true, L1_EVENT_DR, 1, {}, false, true},
    {"LossWhileActiveStartsTheGrace", 6, false, false, true, L1_EVENT_PU, 0, {}, false, true},
    {"LossWhileAnActivationIsAwaited", 6, true, false, true, L1_EVENT_DI, 0, {OFF}, false, false},
    {"DrWhileActive", 6, false, false, true, L1_EVENT_DR, 1, {}, false, true},
    {"GraceOverInState1", 1, false, false, true, L1_EVENT_T2, 0, {OFF}, false, false},
    {"DiInState1IsSilent", 1, false, true, true, L1_EVENT_DI, 0, {}, false, true},
    {"Timer1InState5", 5, false, false, true, L1_EVENT_T1, 0, {OFF}, false, false},
    {"RequestInState5", 5, false, false, true, L1_EVENT_ACTIVATE, 5, {OFF}, false, false},
    {"RequestWhileActive", 6, false, false, true, L1_EVENT_ACTIVATE, 6, {ON}, false, false},
    {"RequestWhileFramingIsLost", 7, false, false, true, L1_EVENT_ACTIVATE, 7, {OFF}, false, false},
    {"CardGoneWhileActive", 6, false, false, true, L1_EVENT_NOT_READY, 0, {OFF}, false, false},
};

class L1Machine : public L1EntityTest, public ::testing::WithParamInterface<MachineCase> {};

TEST_P(L1Machine, TakesItsRow) {
  const MachineCase& c = GetParam();
  const USHORT user = NewUser();
  Send(L1_REGISTER_USER, user, 1);
  record.ChipsActive = c.chipsActive ? 1 : 0;
  // Set directly, so reaching the state leaves no reports or timers of its own behind.
  layer1->state = c.state;
  if (c.t1) L1TimerStart(layer1, L1_TIMER_ACTIVATION);
  if (c.t2) L1TimerStart(layer1, L1_TIMER_DEACTIVATION);
  Send(L1_EVENT, c.event);
  EXPECT_EQ(layer1->state, c.next);
  std::vector<USHORT> reports;
  // Only activation reports count here; their order matters as much as their values.
  for (const StackMessage& m : Posted()) {
    if (m.primitive == L1_ACTIVATION_IND) reports.push_back(static_cast<USHORT>(m.data));
  }
  EXPECT_EQ(reports, c.reports);
  EXPECT_EQ(L1TimerRunning(layer1, L1_TIMER_ACTIVATION), c.t1After) << "timer 1";
  EXPECT_EQ(L1TimerRunning(layer1, L1_TIMER_DEACTIVATION), c.t2After) << "timer 2";
  // The word lives in the instance between runs, and its idle value is 0x83, not 0.
  EXPECT_EQ(layer1->followUp, L1_NO_FOLLOW_UP);
}

INSTANTIATE_TEST_SUITE_P(Rows, L1Machine, ::testing::ValuesIn(kMachineCases), testsupport::RowName());

TEST_F(L1EntityTest, ATimerTheServiceCouldNotHoldCountsAsNotRunning) {
  // Takes every slot of the timer service, so the start of timer 1 must fail. The request still
  // moves to state 3, with the timer's field showing it as not running.
  for (ULONG i = 0; i < TIMER_SLOTS; ++i) TimerStart(1000, 9, 0, [](USHORT, ULONG_PTR) {});
  Send(L1_EVENT, L1_EVENT_ACTIVATE);
  EXPECT_EQ(layer1->state, L1_STATE_REQUESTED);
  EXPECT_FALSE(L1TimerRunning(layer1, L1_TIMER_ACTIVATION));
}

TEST_F(L1EntityTest, TimerExpiryComesBackAsAnEventAndFreesTheSlot) {
  L1TimerStart(layer1, L1_TIMER_DEACTIVATION);
  // Kept aside because expiry clears the field, and the slot number is needed afterwards: it is
  // the id's high byte.
  const USHORT id = layer1->timer2;
  ASSERT_NE(id, 0);
  // Called directly in place of the timer service. The machine is not run here: the expiry is
  // posted to layer 1 itself as L1_CHIP_EVENT, to be handled when the stack delivers it.
  L1TimerExpired(id, layer1);
  EXPECT_EQ(layer1->timer2, 0);
  EXPECT_EQ(TimerSlotAt(id >> 8).id, 0);
  const std::vector<StackMessage> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].instanceId, LAYER1);
  EXPECT_EQ(posted[0].primitive, L1_CHIP_EVENT);
  EXPECT_EQ(posted[0].parameter, L1_EVENT_T2);
}

}  // namespace
}  // namespace l1test
