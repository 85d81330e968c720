/*
 * Checks both directions of the CIP lookup against the delivered table, and the answers to
 * B1/B2/B3 protocol triples. The fixture restores the table before each of its tests, because one
 * test rewrites the shared bytes and the others expect them as delivered.
 */
#include "cip_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "b_protocol_table.h"

namespace {

using Bytes = std::vector<UCHAR>;

// An empty ref may hold a null pointer, so it becomes an empty vector without reading the content.
Bytes Of(const StructRef& ref) { return ref.length == 0 ? Bytes{} : Bytes(ref.content, ref.content + ref.length); }

class CipTable : public ::testing::Test {
 protected:
  void SetUp() override { CipTableReset(); }
};

TEST_F(CipTable, CipOneYieldsTelephonyBearerAndNoHlc) {
  StructRef bc{}, hlc{};
  EXPECT_EQ(CipToBearer(1, &bc, &hlc), 0);
  EXPECT_EQ(Of(bc), (Bytes{0x80, 0x90, 0xA3}));
  EXPECT_EQ(hlc.length, 0);
}

TEST_F(CipTable, MuLawLineRewritesTheLayer1Octet) {
  // Index 2 is the third BC byte. CIP 17 is read as well to show that the rewrite reaches more
  // than one entry and leaves the HLC alone.
  CipTableInit(2, 0xA3, 0xA2);
  StructRef bc{}, hlc{};
  EXPECT_EQ(CipToBearer(1, &bc, &hlc), 0);
  EXPECT_EQ(Of(bc), (Bytes{0x80, 0x90, 0xA2}));
  StructRef bc17{}, hlc17{};
  EXPECT_EQ(CipToBearer(17, &bc17, &hlc17), 0);
  EXPECT_EQ(Of(bc17), (Bytes{0x90, 0x90, 0xA2}));
  EXPECT_EQ(Of(hlc17), (Bytes{0x91, 0x84}));
}

TEST_F(CipTable, UnknownCipAndCipZero) {
  StructRef bc{}, hlc{};
  EXPECT_EQ(CipToBearer(12, &bc, &hlc), 0x3009);
  // The refs are reused: bc is still empty only if neither the unknown CIP nor CIP 0 filled it.
  EXPECT_EQ(CipToBearer(0, &bc, &hlc), 0);
  EXPECT_EQ(bc.length, 0);
}

struct BearerCase {
  Bytes bc;
  Bytes hlc;
  USHORT cip;
  ULONG mask;
};

TEST_F(CipTable, BearerToCipTakesTheLastMatchAndMarksEveryMatch) {
  // In the first case CIP 1 and 16 match, bits 1 and 16. In the second, HLC 91 84 is listed only
  // with another BC, so CIP 1 alone remains.
  const BearerCase cases[] = {
      {{0x80, 0x90, 0xA3}, {0x91, 0x81}, 16, 0x00010002},
      {{0x80, 0x90, 0xA3}, {0x91, 0x84}, 1, 0x00000002},
      {{0x88, 0x90}, {}, 2, 0x00000004},
      {{0x88, 0x90}, {0x91, 0xE0, 0x02}, 28, 0x10000004},
      {{0x77}, {}, 0, 0},
  };
  for (const BearerCase& c : cases) {
    // Starting from all ones shows that the mask is cleared even when no entry matches.
    ULONG mask = 0xFFFFFFFF;
    EXPECT_EQ(BearerToCip(c.bc.data(), static_cast<USHORT>(c.bc.size()), c.hlc.data(),
                          static_cast<USHORT>(c.hlc.size()), &mask),
              c.cip);
    EXPECT_EQ(mask, c.mask) << "CIP " << c.cip;
  }
}

struct TripleCase {
  USHORT b1, b2, b3;
  USHORT info;
};

TEST(BProtocolTable, AcceptsOnlyTheListedTriples) {
  // B1 0x8000 passes with B2 1 and fails with B2 0, so the combination decides and not the single
  // number.
  const TripleCase cases[] = {{0, 0, 0, 0},      {0, 1, 2, 0x3007},      {2, 1, 0, 0},
                              {0x8000, 1, 0, 0}, {0x8000, 0, 0, 0x3007}, {32, 0, 0, 0x3007},
                              {0, 8, 0, 0x3007}, {0x81, 1, 0, 0x3007},   {9, 1, 7, 0}};
  for (const TripleCase& c : cases) {
    EXPECT_EQ(BProtocolCheck(c.b1, c.b2, c.b3), c.info) << c.b1 << "/" << c.b2 << "/" << c.b3;
  }
}

}  // namespace
