/*
 * Checks that the raised status arrives unchanged in a catch handler, and fails if the call
 * returns.
 */
#include <gtest/gtest.h>

#include "nt/ex.h"
#include "ntstatus.h"

namespace {

TEST(ExRaiseStatus, ThrowsTheStatusToTheNearestHandler) {
  try {
    ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    FAIL() << "ExRaiseStatus returned";
  } catch (const NtStatusException& raised) {
    EXPECT_EQ(raised.Status, STATUS_ACCESS_VIOLATION);
  }
}

}  // namespace
