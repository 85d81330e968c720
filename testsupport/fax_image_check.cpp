/*
 * Compares two fax pages as images rather than as coded octets. Both are written to a temporary
 * directory, turned into TIFF by fax2tiff and compared by tiffcmp. An empty result means they
 * match; otherwise the text says which step failed, with the tools' output where one was run.
 */
#include "testsupport/fax_image_check.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testsupport/temp_dir.h"

namespace testsupport {
namespace {

bool Write(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also false when the file could not be opened, so one check covers both failures.
  return static_cast<bool>(out);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string CompareFaxPages(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> actual,
                            int linesPerInch) {
  TempDir dir;
  std::string log = dir.File("log");
  for (auto [name, bytes] : {std::pair{"expected", expected}, std::pair{"actual", actual}}) {
    if (!Write(dir.File(std::string(name) + ".g3"), bytes)) return "cannot write " + dir.File(name);
    // Both pages get the same options, and output is appended to one log for the failure text.
    std::string decode = "fax2tiff -1 -L -R " + std::to_string(linesPerInch) + " -o " + dir.File(std::string(name) + ".tif") +
                         " " + dir.File(std::string(name) + ".g3") + " >> " + log + " 2>&1";
    if (std::system(decode.c_str()) != 0) return "fax2tiff failed: " + ReadAll(log);
  }
  std::string compare = "tiffcmp " + dir.File("expected.tif") + " " + dir.File("actual.tif") + " >> " + log + " 2>&1";
  if (std::system(compare.c_str()) != 0) return "tiffcmp: " + ReadAll(log);
  return {};
}

}  // namespace testsupport
