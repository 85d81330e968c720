/*
 * Checks the registry configuration against registry contents that each test loads as text. The
 * tests build a driver key and controllers with the fixture's helpers, call the function under
 * test with the fixture's driverPath and compare what it wrote. The two parameterised suites start
 * from a complete controller and vary one thing per row: the card type, or one missing or mistyped
 * value. Output variables are often preset to a wrong value, so that a function that fails to
 * write them is noticed.
 */
#include "registry_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "line_config.h"
#include "nt/rtl.h"
#include "registry_fixture.h"
#include "testsupport/row_name.h"

namespace {

using frametest::Configuration;
using frametest::Controller;
using frametest::DriverValues;
using frametest::Dword;
using frametest::Quoted;
using frametest::RegistryTest;

std::u16string Text(const KeyPath& path) { return std::u16string(path.text, path.length); }

class DriverParametersTest : public RegistryTest {};

TEST_F(DriverParametersTest, MissingParametersKeyLeavesBothZeroAndNoController) {
  // The driver key exists but has no "Parameters" subkey, so the query cannot enter it.
  Load("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant]\n\"Start\"=dword:00000001\n");
  DriverSettings settings{};
  // Neither 0 nor a default, so the zeros below prove that the settings were cleared.
  settings.InitialBreakpoint = 7;
  settings.SilentOperation = 7;
  EXPECT_FALSE(ReadDriverParameters(&driverPath, &settings));
  EXPECT_EQ(settings.InitialBreakpoint, 0u);
  EXPECT_EQ(settings.SilentOperation, 0u);
  KeyPath path;
  EXPECT_FALSE(QueryControllerValues(&path, &driverPath, 1));
}

TEST_F(DriverParametersTest, AbsentValuesTakeTheirDefaults) {
  // "Controllers" is there only to make the "Parameters" key exist; both settings are absent from
  // it.
  Load(Configuration({{"Controllers", testsupport::MultiSzValue({"Ctrl1"})}}, {}));
  DriverSettings settings{};
  settings.InitialBreakpoint = 7;
  settings.SilentOperation = 7;
  EXPECT_TRUE(ReadDriverParameters(&driverPath, &settings));
  EXPECT_EQ(settings.InitialBreakpoint, 0u);
  // Tells a default from mere clearing, which would give 0.
  EXPECT_EQ(settings.SilentOperation, 1u);
}

TEST_F(DriverParametersTest, PresentValuesAreRead) {
  // Each value is the opposite of its default, so neither expectation can be met by a default.
  Load(Configuration({{"InitialBreakpoint", Dword(1)}, {"SilentOperation", Dword(0)}}, {}));
  DriverSettings settings{};
  EXPECT_TRUE(ReadDriverParameters(&driverPath, &settings));
  EXPECT_EQ(settings.InitialBreakpoint, 1u);
  EXPECT_EQ(settings.SilentOperation, 0u);
}

// Only a binary value of exactly 8 octets replaces the built-in key.
TEST_F(DriverParametersTest, KeyEncryptionKeyIsTakenOnlyAsEightOctets) {
  // The right length, one octet short, one octet too many, and a value of another type. The length
  // 0 stands for a key that was not taken.
  const std::pair<std::string, ULONG> cases[] = {
      {"hex:01,02,03,04,05,06,07,08", 8}, {"hex:01,02,03,04,05,06,07", 0}, {"hex:01,02,03,04,05,06,07,08,09", 0},
      {Dword(5), 0}};
  for (const auto& [value, length] : cases) {
    Load(Configuration({{"SASKeyEncryptionKey", value}}, {}));
    DriverSettings settings{};
    // A refused key does not fail the read as a whole.
    EXPECT_TRUE(ReadDriverParameters(&driverPath, &settings)) << value;
    EXPECT_EQ(settings.KeyEncryptionKeyLength, length) << value;
    if (length != 0) {
      // The last octet shows that the copy ran to its end.
      EXPECT_EQ(settings.KeyEncryptionKey[7], 8) << value;
    }
  }
}

class ControllerListTest : public RegistryTest {};

TEST_F(ControllerListTest, NthEntryNamesTheNthControllerKeyAndTheListEndsThere) {
  Load(Configuration(DriverValues({"CtrlA", "CtrlB", "CtrlC"}), {}));
  KeyPath path;
  ASSERT_TRUE(QueryControllerValues(&path, &driverPath, 2));
  // "CtrlB" has taken the place of the driver key's own name; the rest of the path is unchanged.
  EXPECT_EQ(Text(path), u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\CtrlB");
  // The same KeyPath is used again, so each call must start afresh from the driver path.
  ASSERT_TRUE(QueryControllerValues(&path, &driverPath, 3));
  EXPECT_EQ(Text(path), u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\CtrlC");
  // One past the end of the three entries.
  EXPECT_FALSE(QueryControllerValues(&path, &driverPath, 4));
}

TEST_F(ControllerListTest, EmptyListNamesNoController) {
  // The list is present with the right type but has no entry, so the walk ends before entry 1.
  Load(Configuration({{"Controllers", "hex(7):00"}}, {}));
  KeyPath path;
  EXPECT_FALSE(QueryControllerValues(&path, &driverPath, 1));
}

TEST_F(ControllerListTest, DeviceNameIsCapi20FollowedByCapiDevice) {
  Load(Configuration(DriverValues({"Ctrl1", "Ctrl2"}), {Controller("Ctrl1", 3, 0x1000), Controller("Ctrl2", 99999, 0x1000)}));
  WCHAR buffer[40];
  UNICODE_STRING name{0, sizeof buffer, buffer};
  // A prefix already in the buffer must survive, since the name is appended after it.
  RtlAppendUnicodeToString(&name, u"\\Device\\");
  ASSERT_TRUE(GetControllerDeviceName(&name, &driverPath, 1));
  EXPECT_EQ(std::u16string(name.Buffer, name.Length / 2), u"\\Device\\CAPI203");
  // Empties the name for the second call; the buffer itself is used again.
  name.Length = 0;
  ASSERT_TRUE(GetControllerDeviceName(&name, &driverPath, 2));
  EXPECT_EQ(std::u16string(name.Buffer, name.Length / 2), u"CAPI2099999");
}

TEST_F(ControllerListTest, MissingOrOutOfRangeCapiDeviceGivesNoName) {
  auto missing = Controller("Ctrl1", 1, 0x1000);
  // An empty text takes the value out of the key.
  missing.board["CapiDevice"] = "";
  // 100000 is the first number above the limit; 99999 is accepted in the test before.
  Load(Configuration(DriverValues({"Ctrl1", "Ctrl2"}), {missing, Controller("Ctrl2", 100000, 0x1000)}));
  WCHAR buffer[40];
  UNICODE_STRING name{0, sizeof buffer, buffer};
  EXPECT_FALSE(GetControllerDeviceName(&name, &driverPath, 1));
  EXPECT_FALSE(GetControllerDeviceName(&name, &driverPath, 2));
  EXPECT_EQ(name.Length, 0) << "a refused name must leave the buffer as it was";
}

// One controller's configuration read by ReadControllerConfig.
struct CardCase {
  const char* label;
  unsigned long cardType;
  ULONG result;
  // Compared for refused cards too, since the kind is set before the refusal.
  ULONG cardKind;
  // Compared only when the result is REGISTRY_CONFIG_OK; the 0 in the other rows is not looked at.
  ULONG busType;
  bool detect;
  // 1 only for the kind read through the attribute memory values.
  UCHAR shareVector;
};
// GoogleTest finds this by its name and prints the label in place of the row's raw bytes.
void PrintTo(const CardCase& row, std::ostream* out) { *out << row.label; }

class CardTypeTest : public RegistryTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardTypeTest, MapsCardTypeToKindBusAndResult) {
  const CardCase& c = GetParam();
  auto controller = Controller("Ctrl1", 1, c.cardType);
  // Only 0x110D requires these values, but giving them to every card lets all rows share one
  // controller; the other kinds do not ask for them.
  for (const char* name : {"PCCARDAttributeMemoryAddress", "PCCARDAttributeMemoryOffset", "PCCARDAttributeMemorySize",
                           "IoBaseAddress_1", "IoLength_1", "IoLength"}) {
    controller.board[name] = Dword(0x10);
  }
  Load(Configuration(DriverValues({"Ctrl1"}), {controller}));
  ControllerConfig config{};
  // Starts as the opposite of the expected value, so the function has to write it.
  bool detect = !c.detect;
  EXPECT_EQ(ReadControllerConfig(&config, &driverPath, 1, &detect), c.result);
  EXPECT_EQ(detect, c.detect);
  EXPECT_EQ(config.CardKind, c.cardKind);
  // A refused card returns before the board values are read, so the fields below have no expected
  // value.
  if (c.result != REGISTRY_CONFIG_OK) return;
  EXPECT_EQ(config.BusType, c.busType) << "the mapping replaces the registry's BusType 5";
  EXPECT_EQ(config.ShareVector, c.shareVector);
  EXPECT_EQ(config.InterruptMode, 1u) << "latched";
  EXPECT_EQ(config.NumberOfLines, 1u);
}

// One row for each entry of the card type table, then the ways to miss it. 0x1FFF lies in the
// range but is not listed, which gives an invalid type; 2 and 0x3000 lie outside, which gives an
// invalid class. 0x1001 is refused and yet keeps its listed kind.
INSTANTIATE_TEST_SUITE_P(
    Cards, CardTypeTest,
    ::testing::Values(CardCase{"IsaBoard", 0x1000, REGISTRY_CONFIG_OK, CARD_KIND_ISA, BUS_TYPE_ISA, true, 0},
                      CardCase{"NoConfiguration", 0x1001, REGISTRY_CONFIG_INVALID_CARD_TYPE, CARD_KIND_ISA_UNUSED, 0, false, 0},
                      CardCase{"PcCardIo", 0x1002, REGISTRY_CONFIG_OK, CARD_KIND_PCCARD_IO, BUS_TYPE_ISA, true, 0},
                      CardCase{"IsaPnp", 0x1003, REGISTRY_CONFIG_OK, CARD_KIND_ISA_PNP, BUS_TYPE_ISA, true, 0},
                      CardCase{"PciPlain", 0x110A, REGISTRY_CONFIG_OK, CARD_KIND_PCI_PLAIN, BUS_TYPE_PCI, false, 0},
                      CardCase{"Pci", 0x110B, REGISTRY_CONFIG_OK, CARD_KIND_PCI, BUS_TYPE_PCI, true, 0},
                      CardCase{"PcCardAttribute", 0x110D, REGISTRY_CONFIG_OK, CARD_KIND_PCCARD_ATTR, BUS_TYPE_ISA, true, 1},
                      CardCase{"UnlistedInRange", 0x1FFF, REGISTRY_CONFIG_INVALID_CARD_TYPE, CARD_KIND_NONE, 0, false, 0},
                      CardCase{"BelowRange", 2, REGISTRY_CONFIG_INVALID_CARD_CLASS, CARD_KIND_NONE, 0, false, 0},
                      CardCase{"AboveRange", 0x3000, REGISTRY_CONFIG_INVALID_CARD_CLASS, CARD_KIND_NONE, 0, false, 0}),
    testsupport::NameFrom(&CardCase::label));

// A value taken out of (or broken in) an otherwise complete ISA controller.
struct MissingCase {
  const char* label;
  // Chooses the "Line1" values instead of the board values as the place of the change.
  bool inLine;
  const char* value;
  const char* replacement;  // "" removes the value
};
void PrintTo(const MissingCase& row, std::ostream* out) { *out << row.label; }

class MissingValueTest : public RegistryTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingValueTest, RequiredValueMissingOrMistypedIsAReadError) {
  const MissingCase& c = GetParam();
  // 0x1000 takes the branch of ReadBoardValues that needs only IoBaseAddress and InterruptNumber.
  auto controller = Controller("Ctrl1", 1, 0x1000);
  (c.inLine ? controller.line : controller.board)[c.value] = c.replacement;
  Load(Configuration(DriverValues({"Ctrl1"}), {controller}));
  ControllerConfig config{};
  // Preset to true, because an error must also switch the detection off.
  bool detect = true;
  EXPECT_EQ(ReadControllerConfig(&config, &driverPath, 1, &detect), REGISTRY_CONFIG_READ_ERROR);
  EXPECT_FALSE(detect);
}

// The rows reach all three queries: the card values, the board values and the line values, which
// are read last. In the AsText rows the value is present with the wrong type; "4096" is 0x1000 in
// decimal, so nothing but its type can cause the error.
INSTANTIATE_TEST_SUITE_P(
    Values, MissingValueTest,
    ::testing::Values(MissingCase{"CardType", false, "CardType", ""}, MissingCase{"CardRevision", false, "CardRevision", ""},
                      MissingCase{"BusType", false, "BusType", ""}, MissingCase{"BusNumber", false, "BusNumber", ""},
                      MissingCase{"IoBaseAddress", false, "IoBaseAddress", ""},
                      MissingCase{"InterruptNumber", false, "InterruptNumber", ""},
                      MissingCase{"CardTypeAsText", false, "CardType", "\"4096\""},
                      MissingCase{"SPID1", true, "SPID1", ""}, MissingCase{"DN2", true, "DN2", ""},
                      MissingCase{"DProtocol", true, "DProtocol", ""},
                      MissingCase{"CompressionType", true, "CompressionType", ""},
                      MissingCase{"DN1AsText", true, "DN1", "\"4711\""}),
    testsupport::NameFrom(&MissingCase::label));

TEST_F(RegistryTest, MissingLineKeyIsAReadErrorButAMissingLine2DoesNotMatter) {
  // The board values are complete, so the error can come only from the absent line key.
  Load("REGEDIT4\n\n" + frametest::Key("Sorvant\\Parameters", DriverValues({"Ctrl1"})) +
       frametest::Key("Ctrl1\\Parameters", frametest::BoardValues(1, 0x1000)));
  ControllerConfig config{};
  bool detect = false;
  EXPECT_EQ(ReadControllerConfig(&config, &driverPath, 1, &detect), REGISTRY_CONFIG_READ_ERROR);
  // Empties the registry so that the second half does not build on the first load.
  ntctl::ClearMachineRegistry();
  Load(Configuration(DriverValues({"Ctrl1"}), {Controller("Ctrl1", 1, 0x1000)}));
  // Only line number 1 is ever asked for, so a second line has no part in the result.
  EXPECT_EQ(ReadControllerConfig(&config, &driverPath, 1, &detect), REGISTRY_CONFIG_OK);
}

TEST_F(RegistryTest, OptionalValuesTakeTheirDefaults) {
  Load(Configuration(DriverValues({"Ctrl1"}), {Controller("Ctrl1", 1, 0x1000)}));
  ControllerConfig config{};
  bool detect = false;
  ASSERT_EQ(ReadControllerConfig(&config, &driverPath, 1, &detect), REGISTRY_CONFIG_OK);
  const LineConfig& line = config.Line[0];
  EXPECT_EQ(config.BoostValue, 2);
  // The fixture's IoBaseAddress, which is ConfigBase for an ISA card.
  EXPECT_EQ(config.ConfigBase, 0x300u);
  EXPECT_EQ(config.ConfigAux0, 0u) << "ConfigurationOverride";
  EXPECT_EQ(config.InterruptNumber, 5u);
  EXPECT_EQ(std::u16string(config.CardName.Buffer, config.CardName.Length / 2), u"Board");
  // These five share the default 255, whereas the values after them have defaults of their own.
  for (ULONG value : {line.CalledFixedNumberingPlan, line.CalledFixedTypeOfNumber, line.CallingFixedNumberingPlan,
                      line.CallingFixedTypeOfNumber, line.ScreeningPresentationIndication}) {
    EXPECT_EQ(value, 255u);
  }
  EXPECT_EQ(line.S0Termination, 0u);
  EXPECT_EQ(line.DL2Permanent, 0u);
  EXPECT_EQ(line.MaxModemRate, 0u);
  EXPECT_EQ(line.FaxDateTimeStyle, 1u);
  EXPECT_EQ(line.SASStateMask, 28u);
  EXPECT_EQ(line.SASEventMask, 0u);
  EXPECT_EQ(line.SASCertificateData[0], 0);
}

TEST_F(RegistryTest, LongTextsAndListsAreCutToTheirFields) {
  auto controller = Controller("Ctrl1", 1, 0x1000);
  // 25 characters, of which 19 are kept.
  controller.line["SPID1"] = Quoted("0123456789012345678901234");
  // Seven numbers, two more than are kept. The third has 25 digits and is cut to 20; the fourth
  // and fifth show that the cut does not shift the entries after it.
  controller.line["DN1"] = testsupport::MultiSzValue({"1", "22", "1234567890123456789012345", "4", "5", "6", "7"});
  // The "8" after the empty entry must not be reached.
  controller.line["DN2"] = testsupport::MultiSzValue({"9", "", "8"});
  std::string certificate = "hex:";
  // 310 octets, more than the 300 up to the last one checked below; the comma left at the end is
  // then removed.
  for (int i = 0; i < 310; ++i) certificate += "ab,";
  certificate.pop_back();
  controller.line["SASCertificateData"] = certificate;
  controller.line["SASEncSecretKeyData"] = "hex:" + std::string("01,02,03");
  Load(Configuration(DriverValues({"Ctrl1"}), {controller}));
  ControllerConfig config{};
  bool detect = false;
  ASSERT_EQ(ReadControllerConfig(&config, &driverPath, 1, &detect), REGISTRY_CONFIG_OK);
  const LineConfig& line = config.Line[0];
  EXPECT_STREQ(line.SPID1, "0123456789012345678");
  EXPECT_STREQ(line.DN1[0], "1");
  EXPECT_STREQ(line.DN1[1], "22");
  EXPECT_STREQ(line.DN1[2], "12345678901234567890");
  EXPECT_STREQ(line.DN1[3], "4");
  EXPECT_STREQ(line.DN1[4], "5") << "the first five numbers are kept";
  EXPECT_STREQ(line.DN2[0], "9");
  EXPECT_STREQ(line.DN2[1], "") << "an empty entry ends the list";
  EXPECT_EQ(line.SASCertificateData[299], 0xAB);
  EXPECT_EQ(line.SASCertificateLen, 0u) << "the length value is the registry's own";
  EXPECT_EQ(line.SASEncSecretKeyData[2], 3);
  // Only three octets were given, so the field behind them keeps the zero from clearing.
  EXPECT_EQ(line.SASEncSecretKeyData[3], 0);
}

TEST(MapDetectionResultTest, MapsEachDetectionResult) {
  const struct {
    ULONG detection;
    ULONG before;
    // In `after`, 6 is REGISTRY_CONFIG_NOT_DETECTED and 7 is REGISTRY_CONFIG_NOT_INITIALISED.
    // Detection 5 has no case and leaves 0; the last two rows start from an error, which must
    // stay.
    ULONG after;
  } cases[] = {{0, 0, 0}, {1, 0, 6}, {2, 0, 6}, {3, 0, 7}, {4, 0, 6}, {5, 0, 0}, {1, 4, 4}, {3, 2, 2}};
  for (const auto& c : cases) {
    ULONG result = c.before;
    MapDetectionResult(c.detection, &result);
    EXPECT_EQ(result, c.after) << "detection " << c.detection << " with result " << c.before;
  }
}

TEST_F(RegistryTest, FirstLinePathIsTheFirstControllerKeyAndItsLine1) {
  Load(Configuration(DriverValues({"IsdnCtrlA", "IsdnCtrlB"}), {}));
  char path[kFirstLinePathBytes];
  // Leaves no zero in the buffer, so the comparison holds only if the function writes the closing
  // one.
  std::memset(path, 'x', sizeof path);
  StoreFirstLinePath(path, &driverPath);
  EXPECT_STREQ(path, "IsdnCtrlA\\Parameters\\Line1");
}

TEST_F(RegistryTest, EmptyControllerListLeavesFirstLinePathUntouched) {
  Load(Configuration({{"Controllers", "hex(7):00"}}, {}));
  // Any write, even a single zero at the start, would change this text.
  char path[kFirstLinePathBytes] = "before";
  StoreFirstLinePath(path, &driverPath);
  EXPECT_STREQ(path, "before");
}

TEST_F(RegistryTest, OverlongFirstControllerNameIsCutWithinTheField) {
  const std::string name(120, 'K');
  Load(Configuration(DriverValues({name}), {}));
  // One byte longer than the field; the extra byte is a marker that shows a write past the end.
  char path[kFirstLinePathBytes + 1];
  path[kFirstLinePathBytes] = '!';
  // The cast presents the first 80 bytes as the field, with the marker directly behind it.
  StoreFirstLinePath(reinterpret_cast<char(&)[kFirstLinePathBytes]>(path), &driverPath);
  // 79 characters and the closing zero fill the 80 bytes, so there is no room for the line suffix.
  EXPECT_EQ(std::string(path), std::string(79, 'K'));
  EXPECT_EQ(path[kFirstLinePathBytes], '!') << "wrote past the field";
}

}  // namespace
