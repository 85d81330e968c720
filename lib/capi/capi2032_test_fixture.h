// A program using capi2032 over the scripted CAPI devices, on the virtual
// clock: the library's calls run on the test's thread, acting in the
// program; a release, which pauses on the clock, runs on a program thread
// while the test moves the clock on.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "capi2032.h"
#include "capi_application.h"
#include "capi_device_double.h"
#include "testsupport/client_program.h"
#include "testsupport/death_tests.h"
#include "testsupport/virtual_clock.h"

namespace capitest {

class Capi2032Test : public ::testing::Test {
 protected:
  // Two devices: CAPI201 with two controllers, CAPI202 with one.
  Capi2032Test() : Capi2032Test({{1, 2}, {2, 1}}) {}
  explicit Capi2032Test(std::vector<DoubleDevice> devices) : capiDevices(std::move(devices)) {}

  void SetUp() override {
    testsupport::UseFreshProcessForDeathTests();
    testsupport::UseVirtualClock();
    program.emplace("capiapp");
    capi2032::DllMain(nullptr, 1, nullptr);
  }
  void TearDown() override {
    capi2032::DllMain(nullptr, 0, nullptr);
    program.reset();
    ntctl::RunUntilIdle();
    testsupport::UseRealClock();
  }

  DWORD Register() {
    DWORD applId = 99;
    const DWORD info = capi2032::CAPI_REGISTER(2048, 2, 7, 2048, &applId);
    EXPECT_EQ(info, 0u) << "CAPI_REGISTER";
    return applId;
  }

  DWORD Release(DWORD applId) {
    DWORD info = 0xFFFF;
    PETHREAD thread = ntctl::StartProgramThread(program->Process(), [&] { info = capi2032::CAPI_RELEASE(applId); });
    ntctl::AdvanceClock(20 * ntctl::kClockSecond);
    LARGE_INTEGER now{};
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &now), STATUS_SUCCESS)
        << "CAPI_RELEASE still runs after the clock moved on";
    ObDereferenceObject(thread);
    return info;
  }

  // A buffer of the program's heap holding `bytes`.
  BYTE* HeapBytes(std::vector<BYTE> bytes) {
    BYTE* buffer = program->Allocate<BYTE>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer);
    return buffer;
  }

  std::vector<Written> WritesTo(ULONG device) {
    std::vector<Written> matching;
    for (const Written& write : capiDevices.Writes()) {
      if (write.device == device) matching.push_back(write);
    }
    return matching;
  }

  CapiDeviceDouble capiDevices;
  std::optional<testsupport::ClientProgram> program;
};

// A LISTEN_REQ for the controller byte, message number 0x0042.
inline std::vector<BYTE> ListenReq(BYTE controller, BYTE subcommand = CAPI_REQ) {
  return {26, 0, 0, 0, CAPI_LISTEN, subcommand, 0x42, 0, controller, 0, 0, 0,
          0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// A DATA_B3 message with the given Data field and length.
inline std::vector<BYTE> DataB3(BYTE subcommand, DWORD data, WORD length) {
  return {22, 0, 0, 0, CAPI_DATA_B3, subcommand, 1, 0, 1, 1, 1, 0,
          static_cast<BYTE>(data), static_cast<BYTE>(data >> 8), static_cast<BYTE>(data >> 16),
          static_cast<BYTE>(data >> 24), static_cast<BYTE>(length), static_cast<BYTE>(length >> 8), 0x34, 0x12, 0, 0};
}

}  // namespace capitest
