/*
 * Checks creation, delivery and destruction of layer instances with one recording handler in place
 * of the layer code. Each call that reaches the handler is appended to a shared list, so a test
 * can show what was delivered and also that nothing was. Where a creation is only preparation, the
 * list is cleared again before calls are compared. Requests reach the registry through StackSend
 * to id 0, the environment, or by direct calls.
 */
#include "layer_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel_test_support.h"
#include "nt/irql.h"

namespace {

struct Call {
  ULONG_PTR context;
  USHORT primitive;
  USHORT parameter;
  ULONG_PTR data;
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << std::hex << "{context 0x" << c.context << ", primitive 0x" << c.primitive << ", parameter 0x"
             << c.parameter << ", data 0x" << c.data << "}";
}

std::vector<Call> layerCalls;

// A class handler: the context of a new instance is derived from its id.
ULONG_PTR Layer(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  layerCalls.push_back({context, primitive, parameter, data});
  // Id 0x0201 gives context 0xC0201, so a recorded context tells which instance was addressed.
  return primitive == INSTANCE_CREATE ? 0xC0000 + parameter : 0x600D;
}

class LayerRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset empties the seams, so the handlers go in after it.
    ResetMessageKernel();
    forwardSeams.l2Entity = Layer;
    forwardSeams.l3Entity = Layer;
    layerCalls.clear();
  }
  void TearDown() override { forwardSeams = {}; }
};

TEST_F(LayerRegistryTest, CreateTakesTheLowestFreeSlotAndStoresTheContextOfTheClassHandler) {
  // The id is the class key with the slot in its low byte: 0x0200 and slot 1 give 0x0201, 0x0300
  // and slot 2 give 0x0302.
  EXPECT_EQ(StackSend(0, LAYER_CREATE, LAYER_CLASS_L2, 0), 0x0201u);
  EXPECT_EQ(StackSend(0, LAYER_CREATE, LAYER_CLASS_L3, 0), 0x0302u);
  // The context is 0 here because the new instance has none until this call returns it.
  EXPECT_EQ(layerCalls, (std::vector<Call>{{0, INSTANCE_CREATE, 0x0201, 0}, {0, INSTANCE_CREATE, 0x0302, 0}}));
  EXPECT_EQ(StackSend(0, LAYER_GET_CONTEXT, 0x0302, 0), 0xC0302u);
  const LayerRegistryEntry entry = LayerRegistryEntryAt(1);
  EXPECT_EQ(entry.active, 1);
  EXPECT_EQ(entry.classKey, LAYER_CLASS_L2);
  EXPECT_EQ(entry.instanceId, 0x0201);
}

TEST_F(LayerRegistryTest, DeliversToTheInstanceWithItsContext) {
  ASSERT_EQ(LayerCreateInstance(LAYER_CLASS_L2), 0x0201u);
  layerCalls.clear();
  EXPECT_EQ(StackSend(0x0201, 7, 8, 9), 0x600Du);
  EXPECT_EQ(layerCalls, (std::vector<Call>{{0xC0201, 7, 8, 9}}));
}

TEST_F(LayerRegistryTest, MessagesForAnInstanceThatIsNotThereCallNothing) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(LayerCreateInstance(LAYER_CLASS_L2), static_cast<ULONG_PTR>(0x0201 + i));
  }
  layerCalls.clear();
  // In turn: slot 5 is live but of class 2, slot 6 is free, slot 0x20 is 32 and one past the last,
  // slot 0xFF is far outside, and slot 1 is live but its class key is not 0xFF00.
  const USHORT ids[] = {0x0105, 0x0206, 0x0220, 0x02FF, 0xFF01};
  for (USHORT id : ids) {
    EXPECT_EQ(StackSend(id, 1, 2, 3), STACK_NOT_DELIVERED) << std::hex << "id 0x" << id;
  }
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(layerCalls.empty()) << "first call: " << layerCalls.front();
}

TEST_F(LayerRegistryTest, CreationFailuresAreNeverInstanceIds) {
  struct Case {
    const char* what;
    USHORT key;
    ULONG_PTR result;
  };
  // Layer 1 and management have no code in the driver yet.
  const Case cases[] = {
      {"class 4 is not listed", 0x0400, LAYER_CLASS_NOT_LISTED},
      {"the terminator is no class", LAYER_CLASS_END, LAYER_CLASS_NOT_LISTED},
      {"layer 1 without its code", LAYER_CLASS_L1, LAYER_CLASS_NOT_LISTED},
      {"management without its code", LAYER_CLASS_MGMT, LAYER_CLASS_NOT_LISTED},
  };
  for (const Case& c : cases) {
    const ULONG_PTR result = StackSend(0, LAYER_CREATE, c.key, 0);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_FALSE(IsLayerInstanceId(result)) << c.what;
  }
  EXPECT_TRUE(layerCalls.empty()) << "no class handler may be called";
  for (ULONG i = 1; i < LAYER_REGISTRY_SLOTS; ++i) {
    ASSERT_TRUE(IsLayerInstanceId(LayerCreateInstance(LAYER_CLASS_L2))) << "creation " << i;
  }
  const ULONG_PTR full = LayerCreateInstance(LAYER_CLASS_L3);
  EXPECT_EQ(full, LAYER_REGISTRY_FULL);
  EXPECT_FALSE(IsLayerInstanceId(full));
  // Used as an id anyway, the failure code names no instance.
  const auto asId = static_cast<USHORT>(full & 0xFFFF);
  // 0xFFFFFF01 cut to 16 bits is 0xFF01, which points at live slot 1; its class part 0xFF00 does
  // not match that entry's 0x0200, and this mismatch protects the instance.
  EXPECT_EQ(LayerGetContext(asId), 0u);
  layerCalls.clear();
  EXPECT_EQ(LayerDestroyInstance(asId), 0u);
  EXPECT_TRUE(layerCalls.empty()) << "slot 1 must not be destroyed by 0x" << std::hex << asId;
  EXPECT_EQ(LayerRegistryEntryAt(1).active, 1);
}

TEST_F(LayerRegistryTest, DestroyChecksTheIdAndTheActiveWord) {
  ASSERT_EQ(LayerCreateInstance(LAYER_CLASS_L2), 0x0201u);
  layerCalls.clear();
  EXPECT_EQ(StackSend(0, LAYER_DESTROY, 0x0301, 0), 0u) << "slot 1 holds class 2";
  EXPECT_TRUE(layerCalls.empty());
  EXPECT_EQ(StackSend(0, LAYER_DESTROY, 0x0201, 0), 0u);
  EXPECT_EQ(layerCalls, (std::vector<Call>{{0xC0201, INSTANCE_DESTROY, 0, 0}}));
  EXPECT_EQ(LayerRegistryEntryAt(1).active, 0);
  layerCalls.clear();
  EXPECT_EQ(StackSend(0, LAYER_DESTROY, 0x0201, 0), 0u) << "second destroy";
  EXPECT_TRUE(layerCalls.empty()) << "a freed instance must not be destroyed twice";
  EXPECT_EQ(StackSend(0, LAYER_GET_CONTEXT, 0x0201, 0), 0u);
  // Slot 0 is refused, though the answer is 0 as well; the create that follows shows that the
  // environment still responds.
  EXPECT_EQ(StackSend(0, LAYER_DESTROY, 0x0000, 0), 0u);
  EXPECT_EQ(StackSend(0, LAYER_CREATE, LAYER_CLASS_L3, 0), 0x0301u) << "the freed slot is taken again";
}

TEST_F(LayerRegistryTest, DestroyAllDestroysEveryInstanceInSlotOrderButTheEnvironment) {
  ASSERT_EQ(LayerCreateInstance(LAYER_CLASS_L2), 0x0201u);
  ASSERT_EQ(LayerCreateInstance(LAYER_CLASS_L3), 0x0302u);
  ASSERT_EQ(LayerCreateInstance(LAYER_CLASS_L2), 0x0203u);
  // Leaves a free slot between two live ones, which the sweep must pass over.
  LayerDestroyInstance(0x0302);
  layerCalls.clear();
  EXPECT_EQ(StackSend(0, LAYER_DESTROY_ALL, 0, 0), 0u);
  EXPECT_EQ(layerCalls, (std::vector<Call>{{0xC0201, INSTANCE_DESTROY, 0, 0}, {0xC0203, INSTANCE_DESTROY, 0, 0}}));
  EXPECT_EQ(LayerRegistryEntryAt(0).active, 1);
  for (ULONG slot = 1; slot < LAYER_REGISTRY_SLOTS; ++slot) {
    EXPECT_EQ(LayerRegistryEntryAt(slot).active, 0) << "slot " << slot;
  }
}

TEST_F(LayerRegistryTest, EnvironmentAnswersOtherPrimitivesWithMinus4096) {
  // The first two are meant for class handlers, not for the environment; 0xFFF4 is a gap in the
  // registry primitives' numbers and 0xFFF7 lies just past them. The expected 0xFFFFF000, read as
  // a signed 32-bit number, is -4096.
  for (USHORT primitive : {INSTANCE_CREATE, INSTANCE_DESTROY, USHORT{0xFFF4}, USHORT{0}, USHORT{0xFFF7}}) {
    EXPECT_EQ(StackSend(0, primitive, LAYER_CLASS_L2, 0), ENV_PRIMITIVE_UNKNOWN) << std::hex << primitive;
  }
  EXPECT_TRUE(layerCalls.empty());
}

TEST_F(LayerRegistryTest, LayerOneIsACreatableClassOnlyOnceItsHandlerIsInstalled) {
  EXPECT_EQ(LayerCreateInstance(LAYER_CLASS_L1), LAYER_CLASS_NOT_LISTED);
  LayerClassInstallL1(Layer);
  ASSERT_EQ(LayerCreateInstance(LAYER_CLASS_L1), 0x0101u);
  EXPECT_EQ(StackSend(0x0101, 3, 4, 5), 0x600Du);
  // Only later creations lose the handler; the live entry holds its own copy.
  LayerClassInstallL1(nullptr);
  EXPECT_EQ(LayerCreateInstance(LAYER_CLASS_L1), LAYER_CLASS_NOT_LISTED);
  EXPECT_EQ(StackSend(0x0101, 3, 4, 5), 0x600Du) << "an instance keeps the handler it was created with";
}

}  // namespace
