// LISTEN_REQ through the put: stored and confirmed for the adapter's
// controller, refused for another or an absent board, and a short message
// refused without confirmation.
#include "capi_listen.h"

#include <gtest/gtest.h>

#include "app_table.h"
#include "capi_layer_test_support.h"

namespace {

class CapiListenTest : public CapiLayerTest {
 protected:
  // The base goes first because it clears the seams; a check set before it would be lost.
  void SetUp() override {
    CapiLayerTest::SetUp();
    // Becomes a plain function pointer, so it cannot capture the fixture; boardPresent is static
    // for that reason. The flag is read on each put, so a test can remove the board after SetUp.
    capiLayerSeams.controllerPresent = [](ULONG controller) -> BOOLEAN { return controller == 1 && boardPresent; };
    // A static keeps its value between tests, and the absent-board case leaves it false.
    boardPresent = true;
    applId = Register();
  }

  USHORT Put(const Bytes& message) {
    return CAL_PutMessage(&context, message.data(), static_cast<USHORT>(message.size()), nullptr, FALSE);
  }

  // Writes each dword low byte first, so 0x144 becomes 0x44, 0x01, 0, 0. With the two empty
  // structs the parameters are 18 bytes, exactly the handler's minimum once the header is added.
  static Bytes Listen(ULONG controller, ULONG infoMask, ULONG cipMask, ULONG cipMask2) {
    Bytes params;
    for (ULONG value : {controller, infoMask, cipMask, cipMask2}) {
      for (int i = 0; i < 4; ++i) params.push_back(static_cast<UCHAR>(value >> (8 * i)));
    }
    params.push_back(0);  // calling party number
    params.push_back(0);  // calling party subaddress
    return params;
  }

  static inline bool boardPresent = true;
  USHORT applId = 0;
};

TEST_F(CapiListenTest, StoresTheMasksAndConfirmsWithTheRequestsNumber) {
  ASSERT_EQ(Put(Message(applId, CAPI_LISTEN_REQ, 0x1234, Listen(1, 0x144, 0x1FFF03FF, 7))), CAPI_NOERROR);
  const AppRecord* application = AppFind(applId);
  EXPECT_EQ(application->listenController, 1u);
  EXPECT_EQ(application->listenInfoMask, 0x144u);
  EXPECT_EQ(application->listenCipMask, 0x1FFF03FFu);
  EXPECT_EQ(application->listenCipMask2, 7u);
  const auto messages = Drain(applId);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(WordAt(messages[0], CAPI_MSG_COMMAND), CAPI_LISTEN_CONF);
  EXPECT_EQ(WordAt(messages[0], CAPI_MSG_NUMBER), 0x1234);
  EXPECT_EQ(WordAt(messages[0], 8), 1) << "controller";
  EXPECT_EQ(WordAt(messages[0], 12), CAPI_NOERROR) << "info";
}

TEST_F(CapiListenTest, OtherControllerOrAbsentBoardIsConfirmedWithIllegalIdentifier) {
  struct Case {
    ULONG controller;
    bool present;
  };
  // Each case breaks one condition only: controller 2 with the board present, then controller 1
  // with it absent.
  for (const Case c : {Case{2, true}, Case{1, false}}) {
    boardPresent = c.present;
    // The put succeeds although the listen is refused; the refusal is in the info word at offset
    // 12.
    ASSERT_EQ(Put(Message(applId, CAPI_LISTEN_REQ, 7, Listen(c.controller, 1, 1, 0))), CAPI_NOERROR);
    // The request carried CIP mask 1, so the 0 left from registration shows that the handler
    // stored nothing.
    EXPECT_EQ(AppFind(applId)->listenCipMask, 0u) << "nothing is stored";
    const auto messages = Drain(applId);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WordAt(messages[0], 12), CAPI_ILLEGAL_IDENTIFIER);
  }
}

TEST_F(CapiListenTest, MessageShorterThanItsFixedPartIsRefusedUnconfirmed) {
  Bytes params = Listen(1, 1, 1, 0);
  // One byte less makes a message of 25 bytes, just under the minimum of 26.
  params.pop_back();
  EXPECT_EQ(Put(Message(applId, CAPI_LISTEN_REQ, 7, params)), CAPI_ILLEGAL_PARAMETER_CODING);
  // The put's return value is the only answer; an empty queue shows that no LISTEN_CONF was built.
  EXPECT_TRUE(Drain(applId).empty());
}

}  // namespace
