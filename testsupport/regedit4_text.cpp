/*
 * Writes values as REGEDIT4 text, a string list as comma-separated hex octets and a number as
 * eight hex figures.
 */
#include "testsupport/regedit4_text.h"

#include <cstdio>

namespace testsupport {

std::string MultiSzValue(const std::vector<std::string>& entries) {
  std::string text = "hex(7):";
  auto byte = [&text](unsigned char value) {
    char figures[4];
    std::snprintf(figures, sizeof figures, "%02x,", value);
    text += figures;
  };
  for (const std::string& entry : entries) {
    for (char c : entry) byte(static_cast<unsigned char>(c));
    byte(0);
  }
  byte(0);
  // Drops the comma after the last octet; the list's closing zero ensures there is one.
  text.pop_back();
  return text;
}

std::string DwordValue(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "dword:%08x", value);
  return text;
}

}  // namespace testsupport
