/*
 * Asks CAL_GetInfo for each kind of information and compares the answer byte by byte. The fixture
 * supplies the context and the seams that stand for the adapter, and one test swaps a seam to
 * change the card id. Most buffers are first filled with 0x7E, so that a missing terminator or an
 * unwritten byte shows up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "capi/capi_device.h"
#include "capi_layer_test_support.h"

namespace {

using Bytes = std::vector<UCHAR>;

TEST_F(CapiLayerTest, ManufacturerIsVeskAg) {
  char text[64];
  std::memset(text, 0x7E, sizeof(text));
  EXPECT_EQ(CAL_GetInfo(&context, 0, CAL_INFO_MANUFACTURER, text), 0);
  EXPECT_STREQ(text, "Vesk AG");
}

TEST_F(CapiLayerTest, VersionIsCapi20AndDriver253) {
  UCHAR version[8] = {};
  EXPECT_EQ(CAL_GetInfo(&context, 0, CAL_INFO_VERSION, version), 0);
  EXPECT_EQ(Bytes(version, version + 8), (Bytes{2, 0, 0, 0, 2, 0, 53, 0}));
}

// The seven digits and their terminator fill the 8-byte buffer exactly.
TEST_F(CapiLayerTest, SerialNumberFollowsTheCardIdPrefix) {
  char serial[8];
  std::memset(serial, 0x7E, sizeof(serial));
  EXPECT_EQ(CAL_GetInfo(&context, 0, CAL_INFO_SERIAL_NUMBER, serial), 0);
  EXPECT_STREQ(serial, "1234567");
  capiLayerSeams.cardIdText = [](AdapterRecord*) { return ""; };
  EXPECT_EQ(CAL_GetInfo(&context, 0, CAL_INFO_SERIAL_NUMBER, serial), 0);
  EXPECT_STREQ(serial, "");
}

// Kind 1 lies between the known kinds 0 and 2, so a mere range check would let it through.
TEST_F(CapiLayerTest, UnknownInfoKindAnswersUnknown) {
  UCHAR buffer[64];
  EXPECT_EQ(CAL_GetInfo(&context, 0, 1, buffer), 0x1106);
}

struct ProfileCase {
  USHORT controller;
  USHORT info;
  bool full;
};

// The expected bytes are little-endian fields: 0xDF, 0x03 at offset 8 is the B1 mask 0x03DF.
// Controller 2 is refused, yet its buffer must hold the count in byte 0 and zeros up to byte 63.
TEST_F(CapiLayerTest, ProfileForControllersZeroOneAndTwo) {
  const Bytes full = {1, 0, 2, 0, 1, 0, 0, 0, 0xDF, 0x03, 0, 0, 0x9B, 0x02, 0, 0, 0xB7, 0, 0, 0};
  for (const ProfileCase c : {ProfileCase{0, 0, true}, ProfileCase{1, 0, true}, ProfileCase{2, 0x2002, false}}) {
    UCHAR profile[64];
    std::memset(profile, 0x7E, sizeof(profile));
    EXPECT_EQ(CAL_GetInfo(&context, c.controller, CAL_INFO_PROFILE, profile), c.info) << "controller " << c.controller;
    Bytes expected(64, 0);
    expected[0] = 1;
    if (c.full) {
      std::copy(full.begin(), full.end(), expected.begin());
      expected[44] = 1;
    }
    EXPECT_EQ(Bytes(profile, profile + 64), expected) << "controller " << c.controller;
  }
}

}  // namespace
