/*
 * Sends single primitives to the entity and checks what reaches the layer above. The fixture gives
 * each test a fresh B-channel record, and the recorded primitives add up over a test, so later
 * expectations repeat earlier ones.
 */
#include "no_data_b1_entity.h"

#include <gtest/gtest.h>

#include "lapb_test_support.h"

namespace {

using Primitives = std::vector<USHORT>;

class NoDataB1 : public LapbFixture {
 protected:
  static inline BchChannelRecord channel;
  void SetUp() override {
    LapbFixture::SetUp();
    // Only index 1 names an entity, so the upper entity is right only if the activation looks up
    // that index.
    lapbStack.bindingEntry = [](NcciRecord*, USHORT index) -> USHORT { return index == 1 ? ENTITY_NCCI : 0; };
    channel = {};
    channel.connection = Connection();
  }
  static void To15(USHORT primitive, ULONG_PTR parameter = 0) {
    NoDataB1Entity(channel, Connection(), primitive, parameter);
    Run();
  }
};

TEST_F(NoDataB1, IncomingCallIsIndicatedOnceAtActivation) {
  To15(BL_ACTIVATE);
  // The second activation finds the channel active and returns before it posts.
  To15(BL_ACTIVATE);
  EXPECT_EQ(UpPrimitives(), Primitives{BL_ESTABLISH_IND});
  EXPECT_EQ(channel.upperEntity, ENTITY_NCCI);
}

TEST_F(NoDataB1, OutgoingCallIsConfirmedOnRequest) {
  channel.quietActivation = 1;
  To15(BL_ACTIVATE);
  EXPECT_EQ(UpPrimitives(), Primitives{});
  To15(BL_ESTABLISH_REQ);
  // The response falls to the default case and posts nothing.
  To15(BL_ESTABLISH_RESP);
  EXPECT_EQ(UpPrimitives(), Primitives{BL_ESTABLISH_CONF});
}

TEST_F(NoDataB1, ResetGivesOneIndicationAndReleaseIsConfirmed) {
  channel.quietActivation = 1;
  To15(BL_ACTIVATE);
  // The entity frees this parameter itself; ExpectNothingHeld at the end would show a block left
  // over.
  To15(BL_RESET_REQ, reinterpret_cast<ULONG_PTR>(SyncHeapAlloc(GeneralHeap(), 8)));
  EXPECT_EQ(UpPrimitives(), Primitives{BL_RESET_IND});
  To15(BL_RELEASE_REQ, reinterpret_cast<ULONG_PTR>(SyncHeapAlloc(GeneralHeap(), 8)));
  EXPECT_EQ(UpPrimitives(), (Primitives{BL_RESET_IND, BL_RELEASE_CONF}));
  To15(BL_SHUTDOWN);
  EXPECT_EQ(channel.active, 0);
  EXPECT_EQ(channel.connection, nullptr);
  ExpectNothingHeld();
}

TEST_F(NoDataB1, DataRequestIsConfirmedSoTheBlockIsFreedOnce) {
  To15(BL_ACTIVATE);
  To15(BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(Data("a")));
  EXPECT_EQ(UpTexts(BL_DATA_CONF), std::vector<std::string>{"0000 a"});
  ExpectNothingHeld();
}

}  // namespace
