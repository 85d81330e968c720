// Two applications putting from four threads while indications come up
// from a fifth: the CAPI-layer lock keeps every handler and up-call alone
// on the records, and every message arrives exactly once.
#include "capi_layer_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "capi_builders.h"
#include "capi_layer_test_support.h"
#include "nt/ob.h"
#include "nt/ps.h"
#include "nt/zwapi.h"

namespace {

constexpr int kPutsPerThread = 300;
constexpr int kIndicationsPerApp = 300;

// True while some thread is between Enter and Leave; overlaps counts the entries that found it
// already true.
std::atomic<bool> inside;
std::atomic<int> overlaps;

// The exchange sets the flag and reads its old value in one atomic step, so of two threads
// arriving together at least one sees true and is counted.
void Enter() {
  if (inside.exchange(true)) overlaps.fetch_add(1);
}
void Leave() { inside.store(false); }

// The put's controller check, run under the lock.
int presenceChecks = 0;

BOOLEAN StressPresence(ULONG controller) {
  Enter();
  // Not atomic on purpose: only the lock keeps two puts from losing a count.
  presenceChecks = presenceChecks + 1;
  Leave();
  return controller == 1 ? TRUE : FALSE;
}

// Both arrays are indexed by application, 0 or 1. Multisets keep duplicates, so a message
// delivered twice makes the final comparison fail instead of vanishing.
struct Received {
  std::mutex lock;
  std::multiset<USHORT> confNumbers[2];
  std::multiset<USHORT> indicationNumbers[2];
};

// The body moves to the heap because the new thread may still run it after this function has
// returned. The thread's routine takes ownership and frees it when the body ends. The handle
// returned is closed by Join.
HANDLE StartThread(std::function<void()> body) {
  auto* heapBody = new std::function<void()>(std::move(body));
  HANDLE handle = nullptr;
  EXPECT_EQ(PsCreateSystemThread(
                &handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                [](PVOID context) {
                  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(context));
                  (*owned)();
                },
                heapBody),
            STATUS_SUCCESS);
  return handle;
}

// The wait needs the thread object, not its handle, so the object is referenced first and released
// again before the handle is closed.
void Join(HANDLE handle) {
  PVOID object = nullptr;
  ASSERT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ObDereferenceObject(object);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

class CapiLayerLockStress : public CapiLayerTest {
 protected:
  // Takes one message of the application, if one waits, and records it.
  void TakeOne(int app) {
    // The callback is a lambda without captures, so what it needs travels through the context
    // pointer. The struct may live on the stack because it is used only during the CAL_TakeMessage
    // call.
    struct Taker {
      Received* received;
      int app;
    } taker{&received, app};
    CAL_TakeMessage(
        &context, ids[app],
        [](PVOID context, const UCHAR* message) -> USHORT {
          auto* t = static_cast<Taker*>(context);
          const Bytes bytes(message, message + CAPI_MSG_HEADER_SIZE);
          // Two putting threads and the indication thread may take for the same application at
          // once, and the layer's lock does not guard the test's own sets.
          std::lock_guard guard(t->received->lock);
          if (WordAt(bytes, CAPI_MSG_COMMAND) == CAPI_LISTEN_CONF) {
            t->received->confNumbers[t->app].insert(WordAt(bytes, CAPI_MSG_NUMBER));
          } else {
            t->received->indicationNumbers[t->app].insert(WordAt(bytes, CAPI_MSG_NUMBER));
          }
          return 0;
        },
        &taker);
  }

  USHORT ids[2] = {};
  Received received;
};

TEST_F(CapiLayerLockStress, PutsAndUpCallsNeverOverlapAndLoseNothing) {
  inside = false;
  overlaps = 0;
  presenceChecks = 0;
  capiLayerSeams.controllerPresent = StressPresence;
  ids[0] = Register(8192, 4, 1, 128);
  ids[1] = Register(8192, 4, 1, 128);
  std::vector<HANDLE> threads;
  for (int t = 0; t < 4; ++t) {
    threads.push_back(StartThread([this, t] {
      // Threads 0 and 2 serve application 0, threads 1 and 3 application 1. Numbers start at t *
      // 300, so thread 2 uses 600 to 899 and no two threads share one.
      const int app = t % 2;
      for (int i = 0; i < kPutsPerThread; ++i) {
        const auto number = static_cast<USHORT>(t * kPutsPerThread + i);
        // Four dwords and two empty structs make 18 bytes; with the 8-byte header that is 26, the
        // shortest LISTEN_REQ accepted.
        Bytes parameters(18, 0);
        parameters[0] = 1;  // controller 1
        const Bytes listen = Message(ids[app], CAPI_LISTEN_REQ, number, parameters);
        EXPECT_EQ(CAL_PutMessage(&context, listen.data(), static_cast<USHORT>(listen.size()), nullptr, TRUE), 0);
        // Taking after each put keeps the queue short; a heap without room would drop messages and
        // set messageLost.
        TakeOne(app);
      }
    }));
  }
  threads.push_back(StartThread([this] {
    for (int i = 0; i < kIndicationsPerApp; ++i) {
      for (int app = 0; app < 2; ++app) {
        {
          // Plays the part of an up-call. Enter and Leave lie inside the lock, so a put's
          // controller check running at the same moment would be counted as an overlap.
          CapiLayerLockScope lock;
          Enter();
          CapiSendDisconnectInd(AppFind(ids[app]), 1, 0x10);
          Leave();
        }
        TakeOne(app);
      }
    }
  }));
  for (HANDLE thread : threads) {
    Join(thread);
  }
  for (int app = 0; app < 2; ++app) {
    // All threads have ended, so nothing is added any more and the loop empties what they left.
    while (AppQueueEmpty(ids[app]) == 0) {
      TakeOne(app);
    }
  }

  EXPECT_EQ(overlaps.load(), 0) << "handlers or up-calls ran at the same time";
  EXPECT_EQ(presenceChecks, 4 * kPutsPerThread);
  for (int app = 0; app < 2; ++app) {
    EXPECT_EQ(AppFind(ids[app])->messageLost, 0u) << "application " << app;
    std::multiset<USHORT> confs;
    std::multiset<USHORT> indications;
    for (int t = app; t < 4; t += 2) {
      for (int i = 0; i < kPutsPerThread; ++i) confs.insert(static_cast<USHORT>(t * kPutsPerThread + i));
    }
    // Indications carry the application's own counter, here 0 to 299, while confirmations repeat
    // their request's number: 0 to 299 and 600 to 899 for application 0.
    for (int i = 0; i < kIndicationsPerApp; ++i) indications.insert(static_cast<USHORT>(i));
    EXPECT_EQ(received.confNumbers[app], confs) << "LISTEN_CONFs of application " << app;
    EXPECT_EQ(received.indicationNumbers[app], indications) << "indications of application " << app;
  }
}

}  // namespace
