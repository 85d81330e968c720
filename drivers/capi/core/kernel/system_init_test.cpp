/*
 * Drives SystemInit and SystemExit on their real threads and checks the step log, the seam calls
 * and the memory left behind. FillSeams puts recording functions into forwardSeams: the step seams
 * report through Called to seamCalls, and Link plays the layer-2 class and notes its deliveries in
 * setUpDelivered. The tests let the threads run with ntctl::RunUntilIdle before they compare
 * anything. The last test makes Link hang, to see what the exit does when the stack thread does
 * not stop.
 */
#include "system_init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "block_chain_walk.h"
#include "capi_alloc.h"
#include "kernel_test_support.h"
#include "nt/ps.h"
#include "ntctl/pool.h"
#include "stack_pool.h"
#include "stack_thread.h"
#include "sync_wrappers.h"
#include "trace_error.h"

// Apart from the other kernel tests, whose doubles keep their state under the same names.
namespace systeminittest {
namespace {

using S = SystemStep;
using O = StepOutcome;

// Guards seamCalls and setUpDelivered, since Link appends from the stack thread. The tests read
// both vectors without it, so they must first let the threads come to rest.
std::mutex lock;
std::vector<S> seamCalls;
std::vector<USHORT> setUpDelivered;
// A notification event stays signalled once set, so later waits pass as well until SetUp
// initialises it again.
KEVENT release;
std::atomic<bool> blockInLink;

void Called(S step) {
  std::lock_guard guard(lock);
  seamCalls.push_back(step);
}

// A layer-2 class whose instances take their context from the stack pool,
// as the layers do.
ULONG_PTR Link(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR) {
  // The block's address becomes the instance's context and comes back as `context` in later calls.
  // That is how the destroy branch finds the block to free, and why a missed destroy shows up in
  // the pool walk.
  if (primitive == INSTANCE_CREATE) {
    return reinterpret_cast<ULONG_PTR>(PoolAlloc(126));
  }
  if (primitive == INSTANCE_DESTROY) {
    PoolFree(reinterpret_cast<void*>(context));
    return 0;
  }
  // Tested after the create and destroy branches, so that a set flag can hang a delivered message
  // but not the making or ending of an instance.
  if (blockInLink) {
    KeWaitForSingleObject(&release, Executive, KernelMode, FALSE, nullptr);
  }
  // Taken only after the wait. A thread hanging with this lock held would also block Called, and
  // with it the TraceDeregister step of the exit under test.
  std::lock_guard guard(lock);
  setUpDelivered.push_back(parameter);
  return 0;
}

// Bare addresses with no object behind them. The seams here only compare or return them, so the
// code under test must pass them on and not read through them.
auto* const kController = reinterpret_cast<AdapterRecord*>(0xADA0);
auto* const kLayer1 = reinterpret_cast<PVOID>(0x1100);

// Gives seven of the eleven init steps a function to call. PoolInit, GeneralHeapInit and the two
// thread starts have no seam here, so they appear in the step log but not in seamCalls.
void FillSeams() {
  forwardSeams.traceRegister = [] {
    Called(S::TraceRegister);
    return ULONG{0};
  };
  forwardSeams.traceDeregister = [] { Called(S::TraceDeregister); };
  forwardSeams.appTableInit = [] { Called(S::AppTableInit); };
  forwardSeams.initAdapterState = [](AdapterRecord* c) {
    EXPECT_EQ(c, kController);
    Called(S::InitAdapterState);
  };
  forwardSeams.initBchCallbacks = [](AdapterRecord*) { Called(S::InitBchCallbacks); };
  forwardSeams.x25InitDefaults = [] { Called(S::X25InitDefaults); };
  // Two links whose set-up messages wait for the stack thread's first pass.
  forwardSeams.createDChannelStack = [](AdapterRecord*) {
    Called(S::CreateDChannelStack);
    for (USHORT link = 0; link < 2; ++link) {
      // The create is answered at once with the instance id, whose low 16 bits then address the
      // post. The link number travels as the parameter, so the deliveries are expected as 0, 1.
      const ULONG_PTR id = StackSend(0, LAYER_CREATE, LAYER_CLASS_L2, 0);
      ASSERT_TRUE(IsLayerInstanceId(id));
      SyncStackPost(static_cast<USHORT>(id), 0, link, 0);
    }
  };
  forwardSeams.layer1Context = [](AdapterRecord*) { return kLayer1; };
  forwardSeams.l1ChipSetup = [](PVOID layer1, ULONG) {
    EXPECT_EQ(layer1, kLayer1);
    Called(S::L1ChipSetup);
    return USHORT{1};
  };
  forwardSeams.l2Entity = Link;
}

class SystemInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageKernel();
    TraceCapture::Attach();
    seamCalls.clear();
    setUpDelivered.clear();
    blockInLink = false;
    KeInitializeEvent(&release, NotificationEvent, FALSE);
  }
  // A function left in a seam would be called by the next test, and the test of empty seams relies
  // on finding none.
  void TearDown() override { forwardSeams = {}; }
};

TEST_F(SystemInitTest, StepsRunInTheirOrderAndExitUndoesThem) {
  FillSeams();
  // The baseline is taken for each tag because pool memory from elsewhere may already be
  // outstanding; only the difference across init and exit counts.
  const std::vector<ntctl::PoolTagUsage> tagsBefore = ntctl::PoolTagsOutstanding();
  SystemInit(kController);
  ntctl::RunUntilIdle();
  const std::vector<SystemStepRecord> initSteps{
      {S::TraceRegister, O::Done},       {S::PoolInit, O::Done},          {S::GeneralHeapInit, O::Done},
      {S::AppTableInit, O::Done},        {S::InitAdapterState, O::Done},  {S::InitBchCallbacks, O::Done},
      {S::X25InitDefaults, O::Done},     {S::CreateDChannelStack, O::Done}, {S::StackThreadStart, O::Done},
      {S::TimerThreadStart, O::Done},    {S::L1ChipSetup, O::Done},
  };
  const std::span<const SystemStepRecord> log = SystemStepLog();
  EXPECT_EQ(std::vector<SystemStepRecord>(log.begin(), log.end()), initSteps);
  EXPECT_EQ(seamCalls, (std::vector<S>{S::TraceRegister, S::AppTableInit, S::InitAdapterState, S::InitBchCallbacks,
                                       S::X25InitDefaults, S::CreateDChannelStack, S::L1ChipSetup}));
  EXPECT_EQ(setUpDelivered, (std::vector<USHORT>{0, 1})) << "the set-up messages go out on the first pass";
  // The two links take slots 1 and 2, so an active slot 2 shows that the second one was created
  // too.
  ASSERT_EQ(LayerRegistryEntryAt(2).active, 1);

  EXPECT_EQ(SystemExit(kController), 0u);
  // The threads have left their loops; let them finish ending.
  ntctl::RunUntilIdle();
  const std::vector<SystemStepRecord> exitSteps{
      {S::StackThreadStop, O::Done},
      {S::TimerThreadStop, O::Done},
      {S::WorkersStop, O::Done},
      {S::LayerDestroyAll, O::Done},
      {S::TraceDeregister, O::Done},
  };
  const std::span<const SystemStepRecord> all = SystemStepLog();
  // The exit appends to the same log, so its records begin after the 11 of the init. The span is
  // fetched again because the earlier one covers only those 11.
  EXPECT_EQ(std::vector<SystemStepRecord>(all.begin() + initSteps.size(), all.end()), exitSteps);
  for (ULONG slot = 1; slot < LAYER_REGISTRY_SLOTS; ++slot) {
    EXPECT_EQ(LayerRegistryEntryAt(slot).active, 0) << "slot " << slot;
  }
  const std::vector<ChainEntry> pool = WalkChain(StackPoolArea(), POOL_TAG_END);
  // A pool with nothing in use reads as one free block and the end entry. A context not given
  // back, or free blocks left unmerged, would make the chain longer.
  ASSERT_EQ(pool.size(), 2u) << "every instance context went back to the stack pool";
  EXPECT_EQ(pool[0].tag, POOL_TAG_FREE);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(CAPI_POOL_TAG), 0u);
  const std::vector<ntctl::PoolTagUsage> tagsAfter = ntctl::PoolTagsOutstanding();
  // Stops the test on a mismatch, as the loop below uses one index for both lists.
  ASSERT_EQ(tagsAfter.size(), tagsBefore.size())
      << "a pool tag kept bytes after the exit: " << ntctl::PoolTagText(tagsAfter.back().tag);
  for (size_t i = 0; i < tagsAfter.size(); ++i) {
    EXPECT_EQ(tagsAfter[i].tag, tagsBefore[i].tag) << ntctl::PoolTagText(tagsAfter[i].tag);
    EXPECT_EQ(tagsAfter[i].bytes, tagsBefore[i].bytes) << ntctl::PoolTagText(tagsAfter[i].tag);
  }
  // An exit in which everything stopped writes no trace line, unlike the hanging case below.
  EXPECT_TRUE(TraceCapture::Lines().empty());
}

TEST_F(SystemInitTest, StepsWhoseCodeIsNotInTheDriverYetAreSkippedAndSaySo) {
  // FillSeams is not called here, so the step seams are empty; this empties the trace output as
  // well. The steps that need no seam must still run and be logged as Done.
  forwardSeams.traceWrite = nullptr;
  SystemInit(kController);
  ntctl::RunUntilIdle();
  SystemExit(kController);
  const std::vector<SystemStepRecord> expected{
      {S::TraceRegister, O::SeamEmpty},   {S::PoolInit, O::Done},
      {S::GeneralHeapInit, O::Done},      {S::AppTableInit, O::SeamEmpty},
      {S::InitAdapterState, O::SeamEmpty}, {S::InitBchCallbacks, O::SeamEmpty},
      {S::X25InitDefaults, O::SeamEmpty}, {S::CreateDChannelStack, O::SeamEmpty},
      {S::StackThreadStart, O::Done},     {S::TimerThreadStart, O::Done},
      {S::L1ChipSetup, O::SeamEmpty},     {S::StackThreadStop, O::Done},
      {S::TimerThreadStop, O::Done},      {S::WorkersStop, O::Done},
      {S::LayerDestroyAll, O::Done},
      {S::TraceDeregister, O::SeamEmpty},
  };
  const std::span<const SystemStepRecord> log = SystemStepLog();
  EXPECT_EQ(std::vector<SystemStepRecord>(log.begin(), log.end()), expected);
}

// Set by RunExit after exitTookMs, so once this reads true the measured time is there as well.
std::atomic<bool> exitReturned;
std::atomic<ULONG> exitTookMs;

// Runs on a thread of its own because SystemExit waits for the hanging thread, while the test's
// thread must stay free to move the clock on.
void RunExit(PVOID) {
  const ULONG start = GetTickMs();
  SystemExit(kController);
  exitTookMs = GetTickMs() - start;
  exitReturned = true;
}

TEST_F(SystemInitTest, ExitKeepsTheInstancesWhileTheStackThreadHasNotStoppedAndTracesIt) {
  FillSeams();
  SystemInit(kController);
  ntctl::RunUntilIdle();
  // The next delivery hangs in the stack thread.
  blockInLink = true;
  const auto linkId = static_cast<USHORT>(LayerRegistryEntryAt(1).instanceId);
  SyncStackPost(linkId, 9, 9, 0);
  // Wakes the stack thread to take the message; after the next line it is parked in Link's wait.
  StackThreadKick();
  ntctl::RunUntilIdle();
  exitReturned = false;
  HANDLE thread;
  ASSERT_EQ(PsCreateSystemThread(&thread, 0, nullptr, nullptr, nullptr, RunExit, nullptr), STATUS_SUCCESS);
  ZwClose(thread);
  // Goes past the 2,000 ms bound checked below, so that an exit taking 2,200 ms, say, still
  // returns and fails on its time.
  AdvanceMs(2'500);
  ASSERT_TRUE(exitReturned.load()) << "SystemExit must return although the stack thread hangs";
  // The hanging thread uses up its whole 1 s wait. The timer thread and the workers stop when
  // asked and should add little to it.
  EXPECT_GE(exitTookMs.load(), 1'000u);
  EXPECT_LE(exitTookMs.load(), 2'000u);
  const std::span<const SystemStepRecord> log = SystemStepLog();
  const std::vector<SystemStepRecord> exitSteps(log.end() - 5, log.end());
  EXPECT_EQ(exitSteps, (std::vector<SystemStepRecord>{{S::StackThreadStop, O::Failed},
                                                      {S::TimerThreadStop, O::Done},
                                                      {S::WorkersStop, O::Done},
                                                      {S::LayerDestroyAll, O::Kept},
                                                      {S::TraceDeregister, O::Done}}));
  EXPECT_EQ(LayerRegistryEntryAt(1).active, 1) << "the hanging thread's instance must not be freed under it";
  const std::vector<TraceCapture::Line> lines = TraceCapture::Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].mask, TRACE_CLASS_ERR);
  EXPECT_NE(lines[0].text.find("stack thread still running"), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[0].text.find("kept"), std::string::npos) << lines[0].text;
  // The thread ends late, as the trace warned; its memory is still there.
  blockInLink = false;
  KeSetEvent(&release, 0, FALSE);
  ntctl::RunUntilIdle();
  // Destroys by hand what the exit kept, which is possible only now that the stack thread has been
  // let go and has run on.
  LayerDestroyAll();
}

}  // namespace
}  // namespace systeminittest
