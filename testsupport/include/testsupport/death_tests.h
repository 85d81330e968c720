// Death tests of the platform run the dying part in a fresh process: the
// pool's memory is shared with a forked child, which would change the
// parent's objects. ctest sets this style for every test; this sets it for a
// test executable run by hand as well.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

inline void UseFreshProcessForDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

}  // namespace testsupport
