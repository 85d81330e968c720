// A CAPI application in a program of its own on the booted machine: it
// loads capi2032 by name as a program does, and each call runs on the
// program's one thread while the virtual clock moves on, so that the library
// and the driver may wait on it. The thread lives as long as the
// application: the reads capi2032 leaves pending belong to it, and a thread
// that ends takes its pending reads with it. Every wait is bounded in
// virtual time.
//
//   testsupport::CapiApplication app;
//   ASSERT_EQ(app.Register(), 0u);
//   app.Put(ListenReq);
//   std::optional<std::vector<std::uint8_t>> conf = app.Get(100 * ntctl::kClockMillisecond);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nt/ke.h"
#include "nt/ps.h"

namespace testsupport {

class CapiApplication {
 public:
  // The longest one call may take in virtual time before the test fails.
  static constexpr std::int64_t CALL_LIMIT = 60LL * 10'000'000;

  explicit CapiApplication(const char* name = "capiapp");
  // Releases the application if it is registered, frees the library and ends the program.
  ~CapiApplication();
  CapiApplication(const CapiApplication&) = delete;
  CapiApplication& operator=(const CapiApplication&) = delete;

  bool Loaded() const { return library_ != nullptr; }
  std::uint32_t Register(std::uint32_t messageBufferSize = 3072, std::uint32_t maxLogicalConnection = 2,
                         std::uint32_t maxBDataBlocks = 7, std::uint32_t maxBDataLen = 2048);
  std::uint32_t ApplId() const { return applId_; }
  // Puts `message` with the application's ApplID written into it, from the
  // program's own memory.
  std::uint32_t Put(std::vector<std::uint8_t> message);
  // The next message within `timeout` of virtual time; none when none came.
  std::optional<std::vector<std::uint8_t>> Get(std::int64_t timeout);
  std::uint32_t Release();

 private:
  // Runs `call` on the program's thread, moving the clock on until it has
  // ended; fails the test when it outlasts CALL_LIMIT.
  void InProgram(const std::function<void()>& call);
  void Serve();

  PEPROCESS process_;
  KEVENT callReady_;
  KEVENT callDone_;
  std::function<void()> call_;
  bool stopping_ = false;
  PETHREAD thread_ = nullptr;
  void* library_ = nullptr;  // the program's HMODULE of capi2032
  std::uint32_t applId_ = 0;
  bool registered_ = false;
};

}  // namespace testsupport
