// Fax pages compared as images by libtiff's own tools: each page's raw G3
// data (T.4 one-dimensional, least significant bit first) is decoded by
// fax2tiff and the two images are compared by tiffcmp.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace testsupport {

// Empty when both decode to the same image at the given row resolution
// (98 or 196 lines per inch); otherwise what the tools said.
std::string CompareFaxPages(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> actual,
                            int linesPerInch);

}  // namespace testsupport
