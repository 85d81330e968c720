// The boot order of the service table.
#include <gtest/gtest.h>

#include "machine/service_table.h"
#include "machine/text_conversion.h"
#include "testsupport/row_name.h"

namespace {

// One row of the table: the entries stand in registry order, the expected names in boot order. The
// what text is added to the failure message.
struct BootOrderCase {
  const char* name;
  const char* what;
  std::vector<machine::ServiceEntry> entries;
  std::vector<std::u16string> groups;
  std::vector<std::string> expected;
};
// GoogleTest finds this overload by the argument's type and prints the row's name instead of a
// dump of its bytes.
void PrintTo(const BootOrderCase& row, std::ostream* out) { *out << row.name; }

// The start type comes before the group here but after it in the entry. The default type 1 is a
// kernel driver, so only a row about other types has to name one.
machine::ServiceEntry Driver(const char16_t* name, ULONG start, const char16_t* group, ULONG type = 1) {
  return {name, {}, group, type, start, 1};
}

class BootOrderTest : public ::testing::TestWithParam<BootOrderCase> {};

TEST_P(BootOrderTest, OrdersBootDrivers) {
  std::vector<std::string> names;
  for (const machine::ServiceEntry& entry : machine::BootOrder(GetParam().entries, GetParam().groups)) {
    names.push_back(machine::Narrow(entry.Name));
  }
  EXPECT_EQ(names, GetParam().expected) << GetParam().what;
}

// In the first row A's group is listed first, yet its start type 2 puts it behind C with 0 and B
// with 1. In the third row C ranks 0, while A without a group and B with an unlisted one both rank
// 1 and keep their order.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootOrderTest,
    ::testing::Values(
        BootOrderCase{"StartTypeFirst", "start type first",
                      {Driver(u"A", 2, u"G1"), Driver(u"B", 1, u"G2"), Driver(u"C", 0, u"G2")},
                      {u"G1", u"G2"},
                      {"C", "B", "A"}},
        BootOrderCase{"ThenGroupPlace", "then the group's place, without regard to case",
                      {Driver(u"A", 1, u"second"), Driver(u"B", 1, u"FIRST")},
                      {u"First", u"Second"},
                      {"B", "A"}},
        BootOrderCase{"UnlistedGroupsLast", "unlisted groups and no group after the listed ones",
                      {Driver(u"A", 1, u""), Driver(u"B", 1, u"Other"), Driver(u"C", 1, u"G1")},
                      {u"G1"},
                      {"C", "A", "B"}},
        BootOrderCase{"TiesKeepRegistryOrder", "ties keep the registry's order",
                      {Driver(u"Z", 1, u"G1"), Driver(u"A", 1, u"G1")},
                      {u"G1"},
                      {"Z", "A"}},
        BootOrderCase{"OnlyBootDrivers", "demand, disabled and own-process services do not boot",
                      {Driver(u"Demand", 3, u""), Driver(u"Off", 4, u""), Driver(u"Own", 2, u"", 0x10),
                       Driver(u"Boot", 0, u"")},
                      {},
                      {"Boot"}}),
    testsupport::RowName());

}  // namespace
