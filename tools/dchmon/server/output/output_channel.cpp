/*
 * Shares one callback target among threads: monOutInit creates the mutex, monOutAlloc takes it and
 * sets the target, lines are written, and monOutFree undoes both. countGuard protects the
 * reference count and the handle, while the target belongs to whoever owns the mutex.
 */
#include "output_channel.h"

#include <mutex>

namespace dchmon {
namespace {

constexpr DWORD OUTPUT_WAIT_MILLISECONDS = 10000;
constexpr ULONGLONG FILETIME_OF_1970 = 116'444'736'000'000'000ULL;
constexpr ULONGLONG FILETIME_PER_SECOND = 10'000'000ULL;

// The reference count is guarded of its own: poll threads that start
// together must not each create a mutex of their own.
std::mutex countGuard;
int referenceCount = 0;
HANDLE outputMutex = nullptr;
IBrelGui* m_pBrelGui = nullptr;

LONG SecondsSince1970() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The two halves join into a count of 100-nanosecond units, which the division turns into whole
  // seconds, dropping the fraction.
  const ULONGLONG since1601 = (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return static_cast<LONG>((since1601 - FILETIME_OF_1970) / FILETIME_PER_SECOND);
}

}  // namespace

bool monOutInit() {
  std::lock_guard lock(countGuard);
  if (referenceCount == 0) outputMutex = CreateMutexA(nullptr, FALSE, nullptr);
  ++referenceCount;
  return outputMutex != nullptr;
}

void monOutExit() {
  std::lock_guard lock(countGuard);
  if (--referenceCount == 0 && outputMutex != nullptr) {
    CloseHandle(outputMutex);
    outputMutex = nullptr;
  }
}

bool monOutAlloc(IBrelGui* target) {
  HANDLE mutex;
  {
    // The handle is copied under the guard and waited on outside it, so a wait of up to 10 s does
    // not block monOutInit or monOutExit.
    std::lock_guard lock(countGuard);
    mutex = outputMutex;
  }
  if (mutex == nullptr || WaitForSingleObject(mutex, OUTPUT_WAIT_MILLISECONDS) != WAIT_OBJECT_0) return false;
  m_pBrelGui = target;
  return true;
}

void monOutFree() {
  // The target is cleared while the mutex is still owned; after the release, this could wipe out
  // the next owner's target.
  m_pBrelGui = nullptr;
  ReleaseMutex(outputMutex);
}

void WriteStringOutput(const char* text) {
  const LONG now = SecondsSince1970();
  if (m_pBrelGui == nullptr) {
    OutputDebugStringA("WriteStringOutput::(m_pBrelGui == NULL\r\n");
  } else if (FAILED(m_pBrelGui->Output(now, text))) {
    OutputDebugStringA("WriteStringOutput::Output function failed\r\n");
  }
}

void monOutPrintf(const char* text) { WriteStringOutput(text); }

}  // namespace dchmon
