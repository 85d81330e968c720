/*
 * Checks the intrusive list and its spin lock through their effects on entry order, count and
 * IRQL. The entries are locals of each test, since the list links them in place and allocates
 * nothing. The lock tests start from PASSIVE_LEVEL and have to return there.
 */
#include "framework/locked_list.h"

#include <gtest/gtest.h>

#include "nt/irql.h"

namespace {

struct Item : CListEntry<Item> {
  explicit Item(int value) : value(value) {}
  int value;
};

TEST(LockedListTest, FirstOfAnEmptyListIsNone) {
  CLockedList<Item> list;
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(LockedListTest, WalksEntriesInOrderAndKeepsTheCount) {
  CLockedList<Item> list;
  Item a(1), b(2), c(3);
  // Inserted as b, a, c, so the walk gives 1, 2, 3 only if head and tail insertion each use their
  // own end.
  list.InsertTail(&b);
  list.InsertHead(&a);
  list.InsertTail(&c);
  EXPECT_EQ(list.Count(), 3u);
  std::vector<int> seen;
  for (Item* item = list.First(); item != nullptr; item = list.Next(item)) seen.push_back(item->value);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.RemoveHead(), &a);
  EXPECT_EQ(list.RemoveTail(), &c);
  EXPECT_EQ(list.Remove(&b), &b);
  EXPECT_TRUE(list.IsEmpty()) << "the only entry was removed";
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.RemoveHead(), nullptr);
}

TEST(LockedListTest, HolderRunsAtDispatchLevelAndOperationsSkipLocking) {
  CLockedList<Item> list;
  Item a(1);
  list.Lock();
  list.Lock();  // already held: nothing happens
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  list.InsertTail(&a);  // would stop the machine if it took the lock again
  EXPECT_EQ(list.First(), &a);
  EXPECT_EQ(list.RemoveHeadUnlocked(), &a);
  list.Unlock();
  // The first Unlock cleared the holder flag, so this one returns without releasing a free lock.
  list.Unlock();
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(SpinLockTest, DestroyingAHeldLockAtDispatchLevelReleasesItWithoutChangingTheIrql) {
  {
    CSpinLock lock;
    lock.Acquire();
    EXPECT_TRUE(lock.IsHeld());
  }
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL) << "released as from a DPC";
  // The destructor freed the lock but left the IRQL raised; without this step the next Acquire
  // would save DISPATCH_LEVEL and the last check would fail.
  KeLowerIrql(PASSIVE_LEVEL);
  CSpinLock again;
  again.Acquire();  // a lock left held would stop the machine on a second acquire of the same thread
  again.Release();
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

}  // namespace
