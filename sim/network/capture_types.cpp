#include "capture_types.h"

#include <algorithm>
#include <array>

namespace sim::network {
namespace {

// Link type 149 is taken by tshark for another format, so the HDLC kind skips it.
constexpr std::array kTypes{
    BChannelCaptureType{BChannelCapture::None, "none", 0, "", "not captured"},
    BChannelCaptureType{BChannelCapture::LapbX25, "lapb", 147, "lapb", "LAPB with X.25"},
    BChannelCaptureType{BChannelCapture::V120, "v120", 148, "v120", "V.120"},
    BChannelCaptureType{BChannelCapture::Hdlc, "hdlc", 150, "data", "HDLC frames"},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::span<const BChannelCaptureType> BChannelCaptureTypes() { return kTypes; }

const BChannelCaptureType& CaptureTypeOf(BChannelCapture kind) {
  return *std::find_if(kTypes.begin(), kTypes.end(), [kind](const auto& type) { return type.kind == kind; });
}

std::optional<BChannelCapture> CaptureKindNamed(std::string_view word) {
  for (const BChannelCaptureType& type : kTypes) {
    if (std::equal(word.begin(), word.end(), type.word.begin(), type.word.end(),
                   [](char a, char b) { return Lower(a) == Lower(b); }))
      return type.kind;
  }
  return std::nullopt;
}

std::vector<std::string> UserDltPreferences() {
  std::vector<std::string> preferences;
  for (const BChannelCaptureType& type : kTypes) {
    if (type.linkType == 0) continue;
    // The record's first field names the link type as the preference dialog does: "User N (DLT=147+N)".
    preferences.push_back("uat:user_dlts:\"User " + std::to_string(type.linkType - 147) +
                          " (DLT=" + std::to_string(type.linkType) + ")\",\"" + std::string(type.dissector) +
                          "\",\"0\",\"\",\"0\",\"\"");
  }
  return preferences;
}

}  // namespace sim::network
