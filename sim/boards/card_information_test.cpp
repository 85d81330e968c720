// The tuple chain a PC Card gives the system's PC Card driver, checked
// byte by byte against the tuple layouts.
#include "card_information.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_test_support.h"
#include "testsupport/hex.h"

namespace sim::testing {
namespace {

TEST(CardInformationTest, ChainHoldsVersionConfigAndEnd) {
  BoardConfig config;
  config.kind = HardwareKind::OffsetPorts;
  config.cardManufacturer = "QM";
  config.cardProduct = "Multifunction ISDN";
  config.cardInformation = "MF/12345";
  // VERS_1: version 4.1, the three strings, the end of the string list.
  static constexpr char kVersion[] = "\x04\x01QM\0Multifunction ISDN\0MF/12345\0\xFF";
  const std::string version(kVersion, sizeof kVersion - 1);
  // CONFIG: sizes, last index, register base 0x400, COR and CCSR present;
  // then the end tuple.
  const std::string rest("\x1A\x05\x01\x01\x00\x04\x03\xFF\xFF", 9);
  const std::string text = std::string(1, '\x15') + static_cast<char>(version.size()) + version + rest;
  const std::vector<UCHAR> expected(text.begin(), text.end());
  const std::vector<UCHAR> chain = CardInformationTuples(config);
  EXPECT_EQ(chain, expected) << "chain " << testsupport::Hex(chain) << "\nwanted " << testsupport::Hex(expected);
}

TEST(CardInformationTest, OnlyTheCardKindsArePcCards) {
  const struct {
    HardwareKind kind;
    bool card;
  } cases[] = {
      {HardwareKind::IndexPortBase3, false}, {HardwareKind::IndexPort, false},
      {HardwareKind::PnpIsa, false},         {HardwareKind::OffsetPorts, true},
      {HardwareKind::PciBridge, false},      {HardwareKind::AddressDataPair, true},
      {HardwareKind::PcCardAttribute, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPcCard(c.kind), c.card) << "kind " << static_cast<int>(c.kind);
}

}  // namespace
}  // namespace sim::testing
