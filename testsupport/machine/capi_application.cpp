/*
 * Plays a program that uses CAPI2032.DLL: a process with a thread of its own, on which every
 * library call runs. InProgram hands the thread a function through call_ and callReady_, then
 * advances the virtual clock until callDone_ reports its end. One call is under way at a time, so
 * the two threads can share the members without a lock. Register comes first, as Put, Get and
 * Release use the application id it stores.
 */
#include "testsupport/machine/capi_application.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "capi/capi_info.h"
#include "capi2032.h"
#include "machine/process_modules.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "ntctl/clock.h"
#include "ntctl/process.h"

namespace testsupport {
namespace {

// The grain of both waiting loops; a wait that is no multiple of it runs up to the next one.
constexpr std::int64_t STEP = 10 * ntctl::kClockMillisecond;

// Callers take the type from the declaration in capi2032.h, so the arguments are checked against
// it.
template <typename Function>
Function Export(void* library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
}

}  // namespace

CapiApplication::CapiApplication(const char* name) : process_(ntctl::CreateProcess(name)) {
  // Synchronization events reset themselves when a wait is satisfied, so each signal runs one call
  // and reports one end.
  KeInitializeEvent(&callReady_, SynchronizationEvent, FALSE);
  KeInitializeEvent(&callDone_, SynchronizationEvent, FALSE);
  // Started after both events are initialised, because Serve waits on one at once.
  thread_ = ntctl::StartProgramThread(process_, [this] { Serve(); });
  InProgram([this] { library_ = LoadLibraryA("CAPI2032.DLL"); });
  EXPECT_NE(library_, nullptr) << "the program cannot load CAPI2032.DLL";
}

// The order matters: the release needs the library, and unloading it needs the thread, which
// therefore ends last, before its process.
CapiApplication::~CapiApplication() {
  if (registered_) {
    EXPECT_EQ(Release(), 0u) << "CAPI_RELEASE";
  }
  if (library_ != nullptr) InProgram([this] { FreeLibrary(static_cast<HMODULE>(library_)); });
  // Set by a call on the thread itself, so that Serve is awake and sees the flag right after it.
  // Set from outside, it would leave the thread waiting for callReady_.
  InProgram([this] { stopping_ = true; });
  LARGE_INTEGER limit;
  // Negative means relative to now: five seconds.
  limit.QuadPart = -5LL * ntctl::kClockSecond;
  EXPECT_EQ(KeWaitForSingleObject(thread_, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS)
      << "the program's thread did not end";
  ObDereferenceObject(thread_);
  machine::DetachProcessModules(process_);
  ntctl::EndProcess(process_);
}

void CapiApplication::Serve() {
  while (!stopping_) {
    KeWaitForSingleObject(&callReady_, Executive, KernelMode, FALSE, nullptr);
    call_();
    KeSetEvent(&callDone_, 0, FALSE);
  }
}

void CapiApplication::InProgram(const std::function<void()>& call) {
  call_ = call;
  KeSetEvent(&callReady_, 0, FALSE);
  // A due time of zero makes the wait a mere look at the event, so it is the clock's advance below
  // that lets time pass.
  LARGE_INTEGER now{};
  std::int64_t waited = 0;
  while (KeWaitForSingleObject(&callDone_, Executive, KernelMode, FALSE, &now) == STATUS_TIMEOUT) {
    if (waited >= CALL_LIMIT) {
      ADD_FAILURE() << "a CAPI call still runs after " << CALL_LIMIT / ntctl::kClockSecond << " s";
      break;
    }
    ntctl::AdvanceClock(STEP);
    waited += STEP;
  }
}

std::uint32_t CapiApplication::Register(std::uint32_t messageBufferSize, std::uint32_t maxLogicalConnection,
                                        std::uint32_t maxBDataBlocks, std::uint32_t maxBDataLen) {
  // Stays 0xFFFF, an error to the caller, if the call never sets it.
  DWORD info = 0xFFFF;
  InProgram([&] {
    auto capiRegister = Export<decltype(&capi2032::CAPI_REGISTER)>(library_, "CAPI_REGISTER");
    DWORD applId = 0;
    info = capiRegister(messageBufferSize, maxLogicalConnection, maxBDataBlocks, maxBDataLen, &applId);
    applId_ = applId;
  });
  registered_ = info == 0;
  return info;
}

std::uint32_t CapiApplication::Put(std::vector<std::uint8_t> message) {
  // Callers leave the application id open; it is written here, low octet first. A shorter message
  // has no room for it.
  if (message.size() >= 4) {
    message[2] = static_cast<std::uint8_t>(applId_);
    message[3] = static_cast<std::uint8_t>(applId_ >> 8);
  }
  DWORD info = 0xFFFF;
  InProgram([&] {
    // The message lives in the program's memory, as an application's does.
    void* buffer = HeapAlloc(GetProcessHeap(), 0, message.size());
    std::memcpy(buffer, message.data(), message.size());
    info = Export<decltype(&capi2032::CAPI_PUT_MESSAGE)>(library_, "CAPI_PUT_MESSAGE")(applId_, buffer);
    HeapFree(GetProcessHeap(), 0, buffer);
  });
  return info;
}

std::optional<std::vector<std::uint8_t>> CapiApplication::Get(std::int64_t timeout) {
  // The queue is asked before the time is checked, so a timeout of 0 asks once and one of 100 ms
  // asks eleven times, at 0, 10 and so on to 100.
  for (std::int64_t waited = 0;; waited += STEP) {
    std::optional<std::vector<std::uint8_t>> message;
    DWORD info = 0xFFFF;
    InProgram([&] {
      void* got = nullptr;
      info = Export<decltype(&capi2032::CAPI_GET_MESSAGE)>(library_, "CAPI_GET_MESSAGE")(applId_, &got);
      if (info == 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(got);
        // A message starts with its total length, low octet first. It is copied inside the call,
        // while the library's memory is current.
        std::size_t length = bytes[0] | bytes[1] << 8;
        message.emplace(bytes, bytes + length);
      }
    });
    if (message) return message;
    EXPECT_EQ(info, static_cast<DWORD>(CAPI_QUEUE_EMPTY)) << "CAPI_GET_MESSAGE";
    if (info != CAPI_QUEUE_EMPTY || waited >= timeout) return std::nullopt;
    ntctl::AdvanceClock(STEP);
  }
}

std::uint32_t CapiApplication::Release() {
  DWORD info = 0xFFFF;
  InProgram([&] { info = Export<decltype(&capi2032::CAPI_RELEASE)>(library_, "CAPI_RELEASE")(applId_); });
  // Cleared whatever the result, so that the destructor does not release again.
  registered_ = false;
  return info;
}

}  // namespace testsupport
