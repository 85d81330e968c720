// The CAPI layer on a freshly started message kernel, with the adapter's
// look-ups filled by a test double and no call control behind it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app_table.h"
#include "basetsd.h"
#include "cal_operations.h"
#include "capi_alloc.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_layer_seams.h"
#include "data_b3_slots.h"
#include "cip_table.h"
#include "heap.h"
#include "kernel_test_support.h"
#include "ntctl/pool.h"

// Starts the layer on a fresh message kernel; CAL_InitGlobal's answer.
inline ULONG StartCapiLayer(CalContext& context) {
  ResetMessageKernel();
  // Drops what an earlier test filled in. controllerPresent stays null, so a test that puts a
  // LISTEN_REQ must set it after this call or the handler stops the machine.
  capiLayerSeams = {};
  capiLayerSeams.controllerNumber = [](AdapterRecord*) -> USHORT { return 1; };
  capiLayerSeams.cardIdText = [](AdapterRecord*) { return "PC/1234567890"; };
  capiLayerSeams.controllerRecord = [](ULONG) -> AdapterRecord* { return nullptr; };
  CipTableReset();
  // The answer is kept while the rest is set up, and SetUp then expects it to be 1.
  const ULONG started = CAL_InitGlobal();
  GeneralHeapInit();
  AppTableInit();
  CAL_InitContext(&context, 15, nullptr);
  return started;
}

// Gives each test a fresh layer and checks at the end that it returned all its pool memory. A
// derived fixture that overrides SetUp must call this one first, since it clears the seams.
class CapiLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(StartCapiLayer(context), 1u); }
  void TearDown() override {
    // Applications the test left registered are released before the pool is counted, as their
    // memory would otherwise show up as left behind. ApplIDs run from 1.
    for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
      if (AppFind(id) != nullptr) {
        EXPECT_EQ(CAL_Release(&context, id), CAPI_NOERROR) << "release of ApplID " << id;
      }
    }
    EXPECT_EQ(ntctl::PoolBytesOutstanding(CAPI_POOL_TAG), 0u) << "the layer left pool bytes behind";
  }

  USHORT Register(USHORT messageBufferSize = 3072, USHORT connections = 2, USHORT blocks = 7, USHORT length = 2048) {
    USHORT id = 0;
    EXPECT_EQ(CAL_Register(&context, nullptr, messageBufferSize, connections, blocks, length, &id), CAPI_NOERROR);
    return id;
  }

  // The messages waiting for the application, taken off its queue.
  std::vector<std::vector<UCHAR>> Drain(USHORT applId) {
    std::vector<std::vector<UCHAR>> messages;
    const UCHAR* message = nullptr;
    while (CAL_GetMessage(&context, applId, &message) == CAPI_NOERROR) {
      // The length word comes first, low byte first: 14, 0 gives 14. It covers the header too, so
      // it is the size of the whole copy, which no longer depends on the application's memory.
      const USHORT length = static_cast<USHORT>(message[0] | message[1] << 8);
      messages.emplace_back(message, message + length);
    }
    return messages;
  }

  CalContext context{};
};

// The length word counts header and parameters: 18 parameter bytes give 26.
inline std::vector<UCHAR> Message(USHORT applId, USHORT commandWord, USHORT number, const std::vector<UCHAR>& params) {
  const auto length = static_cast<USHORT>(CAPI_MSG_HEADER_SIZE + params.size());
  std::vector<UCHAR> bytes(length);
  CapiByteWriter writer(bytes);
  writer.Word(CAPI_MSG_LENGTH, length);
  writer.Word(CAPI_MSG_APPL_ID, applId);
  writer.Word(CAPI_MSG_COMMAND, commandWord);
  writer.Word(CAPI_MSG_NUMBER, number);
  writer.Bytes(CAPI_MSG_HEADER_SIZE, params);
  return bytes;
}

using Bytes = std::vector<UCHAR>;

// Reads low byte first, so 0x34, 0x12 gives 0x1234. at() throws when a message is too short, which
// fails the test instead of reading past the end.
inline USHORT WordAt(const std::vector<UCHAR>& bytes, size_t offset) {
  return static_cast<USHORT>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}
