/*
 * Checks that a raise hands back the level to restore later, and that raising to a lower level
 * ends the process with both levels named.
 */
#include "nt/irql.h"

#include <gtest/gtest.h>

TEST(Irql, RaiseAndLowerRestoreTheLevel) {
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeLowerIrql(old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(IrqlDeathTest, RaisingToALowerLevelStops) {
  EXPECT_DEATH(
      {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KeRaiseIrql(PASSIVE_LEVEL, &old);
      },
      "KeRaiseIrql from 2 to lower level 0");
}
