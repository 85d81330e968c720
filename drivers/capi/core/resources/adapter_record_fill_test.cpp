// The adapter record as the controller's configuration fills it: each card
// kind's wiring and ports, and the line values with their encodings.
#include <gtest/gtest.h>

#include <cstring>

#include "adapter_resources.h"
#include "driver_line_settings.h"
#include "testsupport/row_name.h"

namespace {

// Runs hand-made configurations through FillAdapterRecord and compares the resulting record and
// driver settings, with no machine booted. The wiring rows check the ports each card kind gives
// and their copies in the record. The line tests share a fixture that holds one configuration and
// one record: they change the first line, call Fill and read the results. Since the driver
// settings are global, the fixture resets them before each test.
struct WiringCase {
  const char* name;
  ULONG cardKind;
  ULONG base;
  ULONG aux2;
  UCHAR indexPortAtBase3;
  USHORT hardwareKind;
  USHORT isacPort;
  USHORT hscxPort;
};
// GoogleTest finds this by argument type and prints the row's name instead of its raw bytes.
void PrintTo(const WiringCase& row, std::ostream* out) { *out << row.name; }

class WiringTest : public ::testing::TestWithParam<WiringCase> {};

TEST_P(WiringTest, CardKindGivesWiringAndPorts) {
  const WiringCase& c = GetParam();
  ControllerConfig config{};
  config.CardKind = c.cardKind;
  config.ConfigBase = c.base;
  config.ConfigAux2 = c.aux2;
  config.InterruptNumber = 10;
  config.IndexPortAtBase3 = c.indexPortAtBase3;
  // Zeroed because a kind without wiring leaves its fields alone; the last row's zeros depend on
  // it.
  AdapterRecord record{};
  // The result is ignored, as it speaks only for the SPID properties.
  FillAdapterRecord(&record, &config);
  EXPECT_EQ(record.HardwareKind, c.hardwareKind);
  EXPECT_EQ(record.IsacPort, c.isacPort);
  EXPECT_EQ(record.HscxPort, c.hscxPort);
  EXPECT_EQ(record.BoardPort, c.hscxPort);
  EXPECT_EQ(record.BChannels[0].port, c.hscxPort);
  EXPECT_EQ(record.BChannels[1].port, c.hscxPort);
  EXPECT_EQ(record.ControllerNumber, 1);
  EXPECT_EQ(record.ControllerPresent, 1);
  EXPECT_EQ(record.InterruptLine, 10);
  EXPECT_EQ(record.InterruptLineCopies[1], 10);
}

// The rows use real-looking bases to show the derivation: Plug and Play base 0x300 gives 0x8300
// with the marker and 0x302 with the offset, and base 0x160 found at base 3 gives 0x160 and 0x163.
// The PCI row's base has no effect on its ports.
INSTANTIATE_TEST_SUITE_P(
    CardKinds, WiringTest,
    ::testing::Values(WiringCase{"IsaIndexPort", CARD_KIND_ISA, 0x390, 0, 0, HW_KIND_INDEX_PORT, 0x8390, 0x392},
                      WiringCase{"IsaFoundAtBase3", CARD_KIND_ISA, 0x160, 0, 1, HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163},
                      WiringCase{"PcCardOffsetPorts", CARD_KIND_PCCARD_IO, 0x300, 0, 0, HW_KIND_OFFSET_PORTS, 0x300,
                                 0x300},
                      WiringCase{"PnpIsa", CARD_KIND_ISA_PNP, 0x300, 0, 0, HW_KIND_PNP_ISA, 0x8300, 0x302},
                      WiringCase{"Pci", CARD_KIND_PCI, 0xE0001000, 0x1000, 0, HW_KIND_PCI_BRIDGE, 0x80, 0},
                      WiringCase{"PcCardPair", CARD_KIND_PCCARD_PAIR, 0x320, 0, 0, HW_KIND_PAIR_PORTS, 0x320, 0x320},
                      WiringCase{"PcCardAttribute", CARD_KIND_PCCARD_ATTR, 0xD0000, 0x340, 0, HW_KIND_PC_CARD, 0x340,
                                 0x340},
                      // No wiring of its own: kind 0 with zero ports, which binding refuses.
                      WiringCase{"PciPlain", CARD_KIND_PCI_PLAIN, 0x300, 0, 0, HW_KIND_INDEX_PORT_BASE3, 0, 0}),
    testsupport::RowName());

class LineFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings outlive a test, and the channel-connect flag is only ever set by a fill, so it
    // would carry over into the next one.
    driverLineSettings = {};
    // The hardware part runs on every fill too, so the fixture gives it a kind that has wiring.
    config.CardKind = CARD_KIND_ISA_PNP;
    config.ConfigBase = 0x300;
    // With 0 here the fill would set the point-to-point flag and force the driver's TEI to 0.
    config.Line[0].PointToMultipoint = 1;
  }
  // Does not clear the record, so a second call works on what the first one left.
  ULONG Fill() { return FillAdapterRecord(&record, &config); }
  LineConfig& line() { return config.Line[0]; }

  ControllerConfig config{};
  AdapterRecord record{};
};

TEST_F(LineFillTest, DirectoryNumbersAreEncodedUpToTheFirstEmptyOne) {
  std::strcpy(line().DN1[0], "4711");
  std::strcpy(line().DN1[1], "1234567");
  std::strcpy(line().DN1[2], "0301234567");
  // Entry 3 stays empty, which ends the scan at a count of 3.
  std::strcpy(line().DN1[4], "99");  // behind an empty entry: not taken
  ASSERT_EQ(Fill(), 1u);
  const EndpointConfig& first = record.Endpoint[0];
  EXPECT_EQ(first.NumberCount, 3);
  EXPECT_EQ(first.LastNumberIndex, 2);
  EXPECT_EQ(first.Numbers[0][0], 0x80);
  // The text starts behind the type byte.
  EXPECT_STREQ(reinterpret_cast<const char*>(first.Numbers[0] + 1), "4711");
  EXPECT_EQ(first.Numbers[1][0], 0xC1);
  EXPECT_EQ(first.Numbers[2][0], 0xA1);
  // Still zero from the record's initial state, which proves that "99" was never encoded.
  EXPECT_EQ(first.Numbers[4][0], 0);
  EXPECT_EQ(record.Endpoint[1].NumberCount, 0);
  EXPECT_EQ(record.Endpoint[1].LastNumberIndex, 0);
  EXPECT_EQ(record.Endpoint[0].Active, 1);
  EXPECT_EQ(record.Endpoint[1].Active, 1);
}

TEST_F(LineFillTest, FiveNumbersGiveLastIndexFour) {
  // Fills every entry, so the scan ends at the array's bound and not at an empty number; the last
  // index is then 5 - 1 = 4.
  for (auto& number : line().DN2) std::strcpy(number, "12");
  Fill();
  EXPECT_EQ(record.Endpoint[1].NumberCount, 5);
  EXPECT_EQ(record.Endpoint[1].LastNumberIndex, 4);
}

TEST_F(LineFillTest, SpidPropertiesMapAndAnInvalidOneIsRefused) {
  line().SPID1Property = 0;
  line().SPID2Property = 2;
  ASSERT_EQ(Fill(), 1u);
  EXPECT_EQ(record.Endpoint[0].SpidProperty, 4);
  EXPECT_EQ(record.Endpoint[1].SpidProperty, 2);

  // A value the mapping never produces, since it stores only 4, 1 or 2, so finding it again shows
  // that the field was not written.
  record.Endpoint[1].SpidProperty = 7;
  line().SPID2Property = 3;
  EXPECT_EQ(Fill(), 0u);
  EXPECT_EQ(record.Endpoint[1].SpidProperty, 7) << "an invalid property leaves the field";
}

TEST_F(LineFillTest, TeiAndLineMode) {
  struct Case {
    ULONG useFixed, fixedTei, pointToMultipoint;
    USHORT recordTei, driverTei, modeFlags;
  };
  // The first row has a fixed TEI of 5 that is not enabled and must be ignored. The last row is
  // point-to-point: the record keeps 0xFFFF while the driver's TEI becomes 0.
  const Case cases[] = {
      {0, 5, 1, 0xFFFF, 0xFFFF, 0},
      {1, 5, 1, 5, 5, 0},
      {0, 0, 0, 0xFFFF, 0, LINE_MODE_POINT_TO_POINT},
  };
  for (const Case& c : cases) {
    // The mode flag is OR-ed in, so each row needs a cleared record. The driver's TEI is assigned
    // on every fill and needs no reset.
    record = {};
    line().UseFixedTEI = c.useFixed;
    line().FixedTEI = c.fixedTei;
    line().PointToMultipoint = c.pointToMultipoint;
    Fill();
    EXPECT_EQ(record.Tei, c.recordTei);
    EXPECT_EQ(driverLineSettings.Tei, c.driverTei);
    EXPECT_EQ(record.LineModeFlags, c.modeFlags);
  }
}

TEST_F(LineFillTest, ChannelConnectProtocolIsStoredAsOneAndSetsTheDriverFlag) {
  // Written as a number because the constant is local to the source file that fills the record.
  line().DProtocol = 8001;
  Fill();
  EXPECT_EQ(record.DProtocol, 1);
  EXPECT_EQ(driverLineSettings.IsacChannelConnect, 1);
}

TEST_F(LineFillTest, SecurityBytesAreCopiedInTheirLengthsAndNoMore) {
  line().SASCertificateLen = 1000;  // beyond the certificate area
  // Marks a byte far into the certificate, to show that the copy with the limited length still
  // reaches it.
  line().SASCertificateData[299] = 0x5A;
  line().SASEncSecretKeyLen = 200;
  line().SASEncSecretKeyData[71] = 0xA5;
  Fill();
  EXPECT_EQ(driverLineSettings.SASCertificateLen, kSasCertificateBytes);
  EXPECT_EQ(driverLineSettings.SASCertificateData[299], 0x5A);
  EXPECT_EQ(driverLineSettings.SASEncSecretKeyLen, kSasEncSecretKeyBytes);
  EXPECT_EQ(driverLineSettings.SASEncSecretKeyData[71], 0xA5);
}

// The length counts the key's octets; its cipher blocks are whole.
TEST_F(LineFillTest, EncipheredSecretKeyKeepsTheWholeLastBlock) {
  // In cipher blocks of 8 bytes, 66 octets take 9 blocks, or 72 bytes, so index 71 is the last
  // byte of the last block. A copy of only 66 bytes would lose it, and the length must still read
  // 66.
  line().SASEncSecretKeyLen = 66;
  line().SASEncSecretKeyData[71] = 0xA5;
  Fill();
  EXPECT_EQ(driverLineSettings.SASEncSecretKeyLen, 66);
  EXPECT_EQ(driverLineSettings.SASEncSecretKeyData[71], 0xA5);
}

}  // namespace
