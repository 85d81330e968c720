/*
 * Keeps the last error per thread and passes each new one on to the installed setter, if there is
 * one; storing null stops that.
 */
#include "machine/last_error.h"

#include <atomic>

namespace machine {
namespace {

std::atomic<LastErrorSetter> setterInstalled{nullptr};
thread_local std::uint32_t lastError = 0;

}  // namespace

void SetLastErrorSetter(LastErrorSetter setter) { setterInstalled.store(setter); }

void SetMachineLastError(std::uint32_t error) {
  lastError = error;
  if (LastErrorSetter setter = setterInstalled.load()) setter(error);
}

std::uint32_t MachineLastError() { return lastError; }

}  // namespace machine
