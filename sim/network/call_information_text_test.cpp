/*
 * Checks the configuration text reader from both ends: one text that sets all the options,
 * compared with settings filled in by hand, and a table of faulty texts that must each give an
 * exact message and leave the settings as they were.
 */
#include "call_information_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/row_name.h"

namespace sim::network {
namespace {

// Every value differs from its default, so an option accepted but not stored would break the
// comparison. The mixed case of the charging form shows that case does not matter there.
TEST(CallInformationText, ReadsEveryOption) {
  CallInformation information;
  ASSERT_EQ(ReadCallInformation("charging AOC-Currency units 3 interval 2500 currency CHF price 40 "
                                "display-alerting ring display-connect hi display-information news "
                                "display-disconnect bye",
                                information),
            "");
  CallInformation expected;
  expected.charging = ChargingForm::AocCurrency;
  expected.unitsPerInterval = 3;
  expected.interval = 2500 * kMillisecond;
  expected.currency = "CHF";
  expected.hundredthsPerUnit = 40;
  expected.alertingDisplay = "ring";
  expected.connectDisplay = "hi";
  expected.informationDisplay = "news";
  expected.disconnectDisplay = "bye";
  EXPECT_EQ(information, expected);
}

struct RefusedText {
  const char* name;
  const char* text;
  const char* why;
};

// Numeric rows sit just outside their limits, such as 65536 and 1000001, and the long display text
// has 33 characters. Two rows begin with a valid charging pair, which must not survive the fault
// that follows it.
const RefusedText REFUSED[] = {
    {"unknown option", "charging dm tariff 3", "\"tariff\" is no call information option"},
    {"unknown form", "charging euro", "charging \"euro\" is no charging form"},
    {"no units", "units 0", "units \"0\" is not from 1 to 65535"},
    {"too many units", "units 65536", "units \"65536\" is not from 1 to 65535"},
    {"interval without argument", "charging fr interval", "interval \"\" is not from 1 to 3600000"},
    {"currency with digits", "currency EUR1", "currency \"EUR1\" is not 1 to 10 letters"},
    {"display too long", "display-connect 123456789012345678901234567890123",
     "display-connect \"123456789012345678901234567890123\" is not 1 to 32 printable characters"},
    {"price out of range", "price 1000001", "price \"1000001\" is not from 1 to 1000000"},
};

class RefusesCallInformation : public ::testing::TestWithParam<RefusedText> {};

TEST_P(RefusesCallInformation, NamingWhatIsWrongAndChangingNothing) {
  CallInformation information;
  // A value other than the default tells settings left alone from settings reset to their
  // defaults.
  information.connectDisplay = "kept";
  EXPECT_EQ(ReadCallInformation(GetParam().text, information), GetParam().why);
  CallInformation unchanged;
  unchanged.connectDisplay = "kept";
  EXPECT_EQ(information, unchanged);
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusesCallInformation, ::testing::ValuesIn(REFUSED), testsupport::RowName{});

}  // namespace
}  // namespace sim::network
