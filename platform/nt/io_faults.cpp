/*
 * Keeps one countdown per kind of I/O fault, set by FailIoCall and consumed by IopShouldFail under
 * a shared lock.
 */
#include "ntctl/io_faults.h"

#include <array>
#include <mutex>

#include "io_manager.h"

namespace {

constexpr std::size_t kFaultKinds = static_cast<std::size_t>(ntctl::IoFault::MapMdl) + 1;

std::mutex faultLock;
// Calls still to go before the fault; 0 means none is armed.
std::array<unsigned, kFaultKinds> countdown{};

}  // namespace

namespace ntctl {

void FailIoCall(IoFault fault, unsigned nth) {
  std::lock_guard guard(faultLock);
  countdown[static_cast<std::size_t>(fault)] = nth;
}

void ClearIoFaults() {
  std::lock_guard guard(faultLock);
  countdown.fill(0);
}

}  // namespace ntctl

bool IopShouldFail(ntctl::IoFault fault) {
  std::lock_guard guard(faultLock);
  unsigned& left = countdown[static_cast<std::size_t>(fault)];
  if (left == 0) return false;
  // Armed with 3, the first two calls leave 2 and 1 and pass; the third reaches 0, fails and
  // disarms.
  return --left == 0;
}
