// Test names for value-parameterised suites: a table's row names its test,
// so the test's name reads as the case and is the same in every build.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testsupport {

// A phrase as a test name: letters, digits and underscores kept, each word
// begun with a capital; "overlapping ports, 2 drivers" gives
// "OverlappingPorts2Drivers".
std::string TestNameOf(std::string_view phrase);

// The name generator of a suite whose rows carry their `name`.
struct RowName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return TestNameOf(info.param.name);
  }
};

// The name generator of a suite whose rows name themselves in another
// field: NameFrom(&ConflictCase::what).
template <typename Row, typename Field>
auto NameFrom(Field Row::*field) {
  return [field](const ::testing::TestParamInfo<Row>& info) { return TestNameOf(info.param.*field); };
}

}  // namespace testsupport
