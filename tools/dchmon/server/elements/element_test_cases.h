// The table form of the element decoders' tests: each element test file
// lists its rows and instantiates ElementDecoders with them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"
#include "lines/element.h"

namespace dchmon {

// An element from its identifier on, and the lines its decoder prints after
// the element's header lines.
struct ElementCase {
  const char* name;
  ElementDecoder decoder;
  const char* element;
  std::vector<std::string> expected;
};

inline void PrintTo(const ElementCase& c, std::ostream* out) { *out << c.name; }

inline std::string ElementCaseName(const ::testing::TestParamInfo<ElementCase>& info) { return info.param.name; }

class ElementDecoders : public ::testing::TestWithParam<ElementCase> {};

}  // namespace dchmon
