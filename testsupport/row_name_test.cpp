/*
 * Shows on sample phrases that separators vanish, that capitals inside a word stay, and that an
 * underscore does not begin a new word.
 */
#include "testsupport/row_name.h"

#include <gtest/gtest.h>

namespace {

TEST(TestNameOf, MakesAPhraseATestName) {
  EXPECT_EQ(testsupport::TestNameOf("overlapping ports, 2 drivers"), "OverlappingPorts2Drivers");
  EXPECT_EQ(testsupport::TestNameOf("isa-index"), "IsaIndex");
  EXPECT_EQ(testsupport::TestNameOf("NoConnections"), "NoConnections");
  EXPECT_EQ(testsupport::TestNameOf("pccard_io"), "Pccard_io");
  EXPECT_EQ(testsupport::TestNameOf("0x3DF (B1)"), "0x3DFB1");
}

}  // namespace
