// Plug and Play isolation as the host runs it, written from the standard:
// initiation key, serial isolation in 0x55/0xAA pairs with the checksum,
// card select numbers, resource data and activation.
#include <gtest/gtest.h>

#include <array>

#include "board_set.h"
#include "board_test_support.h"
#include "pnp_isa_card.h"
#include "testsupport/hex.h"

namespace sim::testing {
namespace {

constexpr USHORT ADDRESS = 0x279, WRITE_DATA = 0xA79, READ_DATA = 0x39F;

class PnpIsaTest : public ::testing::Test {
 protected:
  Board& AddCard(std::array<UCHAR, 8> identifier, UCHAR csn = 0, USHORT base = 0x1F0,
                 ULONG irq = 2) {
    BoardConfig config;
    config.kind = HardwareKind::PnpIsa;
    config.ioBase = base;
    config.irq = irq;
    config.pnpIdentifier = identifier;
    config.pnpCsn = csn;
    return boards.Add(config);
  }

  // The PnP ports are one device, claimed by the first card.
  ntctl::BusDevice& Ports() {
    for (const auto& claim : host.ports) {
      if (claim.range.base == ADDRESS) return *claim.device;
    }
    throw std::logic_error("no device claimed the address port");
  }
  void Address(UCHAR value) { Ports().WritePort(ADDRESS, 1, value); }
  void Register(UCHAR reg, UCHAR value) {
    Address(reg);
    Ports().WritePort(WRITE_DATA, 1, value);
  }
  UCHAR Read() { return static_cast<UCHAR>(Ports().ReadPort(READ_DATA, 1)); }
  UCHAR ReadRegister(UCHAR reg) {
    Address(reg);
    return Read();
  }

  // The initiation key: the LFSR from 0x6A, x' = x >> 1 | (x0 ^ x1) << 7.
  void InitiationKey() {
    Address(0);
    Address(0);
    UCHAR key = 0x6A;
    for (int i = 0; i < 32; ++i) {
      Address(key);
      key = static_cast<UCHAR>((key >> 1) | (((key ^ (key >> 1)) & 1) << 7));
    }
  }

  // One isolation pass; returns the 72 bits read (empty when no card drove).
  std::vector<int> IsolateOne() {
    Register(0x03, 0);
    Address(0x01);
    std::vector<int> bits;
    bool any = false;
    for (int i = 0; i < 72; ++i) {
      UCHAR first = Read();
      UCHAR second = Read();
      int bit = first == 0x55 && second == 0xAA ? 1 : 0;
      any = any || bit;
      bits.push_back(bit);
    }
    if (!any) bits.clear();
    return bits;
  }

  static std::array<UCHAR, 9> Bytes(const std::vector<int>& bits) {
    std::array<UCHAR, 9> bytes{};
    for (int i = 0; i < 72; ++i) bytes[i / 8] |= static_cast<UCHAR>(bits[i] << (i % 8));
    return bytes;
  }

  // The checksum of the standard: the key LFSR with each identifier bit
  // (least significant first) added into its feedback.
  static UCHAR Checksum(const std::array<UCHAR, 9>& id) {
    UCHAR lfsr = 0x6A;
    for (int i = 0; i < 64; ++i) {
      int bit = (id[i / 8] >> (i % 8)) & 1;
      lfsr = static_cast<UCHAR>((lfsr >> 1) | ((((lfsr ^ (lfsr >> 1)) ^ bit) & 1) << 7));
    }
    return lfsr;
  }

  // Isolates every card without a number, as the driver does: key, Wait for
  // Key, key again, read port, then one card number per pass.
  std::vector<std::array<UCHAR, 9>> Isolate() {
    Register(0x02, 0x02);
    InitiationKey();
    Register(0x02, 0x02);
    InitiationKey();
    Register(0x03, 0);
    Register(0x00, READ_DATA >> 2);
    std::vector<std::array<UCHAR, 9>> found;
    for (UCHAR csn = 1; csn < 10; ++csn) {
      std::vector<int> bits = IsolateOne();
      if (bits.empty()) break;
      found.push_back(Bytes(bits));
      Register(0x06, csn);
    }
    return found;
  }

  std::vector<UCHAR> ResourceData(UCHAR csn, std::size_t count) {
    Register(0x03, 0);
    Register(0x03, csn);
    std::vector<UCHAR> data;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(ReadRegister(0x05) & 1, 1) << "status not ready at byte " << i;
      data.push_back(ReadRegister(0x04));
    }
    return data;
  }

  ManualScheduler clock;
  RecordingHost host;
  BoardSet boards{clock, host};
};

constexpr std::array<UCHAR, 8> kCardA{0x48, 0x38, 0x00, 0x24, 0x11, 0x22, 0x33, 0x44};
constexpr std::array<UCHAR, 8> kCardB{0x19, 0x84, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00};

TEST_F(PnpIsaTest, IsolationFindsOneCardWithAValidChecksum) {
  AddCard(kCardA);
  auto found = Isolate();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(testsupport::Hex({found[0].begin(), found[0].begin() + 8}), testsupport::Hex({kCardA.begin(), kCardA.end()}));
  EXPECT_EQ(found[0][8], Checksum(found[0])) << "checksum byte of the identifier";
}

TEST_F(PnpIsaTest, IsolationFindsTwoCardsOneAfterTheOther) {
  Board& a = AddCard(kCardA);
  Board& b = AddCard(kCardB);
  auto found = Isolate();
  ASSERT_EQ(found.size(), 2u);
  // The wired bus lets the card with the first 1 bit where the other has 0 win.
  std::vector<std::string> ids{testsupport::Hex({found[0].begin(), found[0].begin() + 8}),
                               testsupport::Hex({found[1].begin(), found[1].begin() + 8})};
  EXPECT_NE(ids[0], ids[1]);
  for (const auto& id : found) EXPECT_EQ(id[8], Checksum(id));
  UCHAR csnA = static_cast<PnpIsaCard&>(a).Csn();
  UCHAR csnB = static_cast<PnpIsaCard&>(b).Csn();
  EXPECT_EQ(csnA + csnB, 3) << "card numbers " << int(csnA) << " and " << int(csnB);
  EXPECT_EQ(testsupport::Hex(ResourceData(csnA, 8)), testsupport::Hex({kCardA.begin(), kCardA.end()}));
  EXPECT_EQ(testsupport::Hex(ResourceData(csnB, 8)), testsupport::Hex({kCardB.begin(), kCardB.end()}));
}

TEST_F(PnpIsaTest, CardWithANumberAlreadyTakesNoPartInIsolation) {
  AddCard(kCardA, 5);
  AddCard(kCardB);
  auto found = Isolate();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(testsupport::Hex({found[0].begin(), found[0].begin() + 8}), testsupport::Hex({kCardB.begin(), kCardB.end()}));
  EXPECT_EQ(testsupport::Hex(ResourceData(5, 8)), testsupport::Hex({kCardA.begin(), kCardA.end()}))
      << "the numbered card does not answer under its number";
}

TEST_F(PnpIsaTest, AbsentCardNumberReadsAllOnes) {
  AddCard(kCardA);
  Isolate();
  EXPECT_EQ(testsupport::Hex(ResourceData(2, 8)), "FF FF FF FF FF FF FF FF");
}

TEST_F(PnpIsaTest, ResourceDataFollowsTheIdentifierAndEndsWithAZeroSum) {
  AddCard(kCardA);
  Isolate();
  std::vector<UCHAR> data = ResourceData(1, 64);
  std::size_t at = 9;
  int sum = 0;
  bool ended = false;
  // Small items only: tag byte 0xxxxnnn, n bytes follow; 0x79 is the end.
  while (at < data.size()) {
    UCHAR tag = data[at];
    ASSERT_EQ(tag & 0x80, 0) << "large item at " << at;
    std::size_t length = tag & 0x07;
    for (std::size_t i = 0; i <= length; ++i) sum += data[at + i];
    if ((tag >> 3) == 0x0F) {
      ended = true;
      break;
    }
    at += 1 + length;
  }
  ASSERT_TRUE(ended) << testsupport::Hex(data);
  EXPECT_EQ(sum & 0xFF, 0) << "resource checksum";
}

TEST_F(PnpIsaTest, ActivationPlacesTheBoardAtTheProgrammedBaseAndInterrupt) {
  Board& card = AddCard(kCardA);
  EXPECT_EQ(card.ReadPort(0x390, 1), 0xFFu) << "ports decoded before activation";
  EXPECT_EQ(dynamic_cast<PnpIsaCard&>(card).DecodedBase(), 0) << "inactive card";
  Isolate();
  Register(0x03, 0);
  Register(0x03, 1);
  Register(0x07, 0);
  EXPECT_EQ(ReadRegister(0x60), 0x01);
  EXPECT_EQ(ReadRegister(0x61), 0xF0);
  EXPECT_EQ(ReadRegister(0x70), 2);
  Register(0x60, 0x03);
  Register(0x61, 0x90);
  Register(0x71, 2);
  Register(0x70, 10);
  Register(0x31, 0);
  Register(0x30, 1);
  bool claimed = false;
  for (const auto& claim : host.ports) {
    if (claim.device == &card && claim.range.base == 0x390) claimed = true;
  }
  EXPECT_TRUE(claimed) << "activated card claims no ports at 0x390";
  EXPECT_EQ(dynamic_cast<PnpIsaCard&>(card).DecodedBase(), 0x390);
  EXPECT_EQ(card.Irq(), 10u);
  PortAccess access(card, 0x392, 0x390, 0x392, 0x391);
  EXPECT_EQ(access.IsacRead(0x31) + access.HscxRead(0x21), 0xC4);
  access.Out(0x393, 0);
  EXPECT_EQ(access.In(0x393) & 3, 2) << "interrupt code of IRQ 10";
  access.IsacWrite(0x31, 0x03);
  EXPECT_TRUE(host.Line(10));
}

}  // namespace
}  // namespace sim::testing
