#include "card_information.h"

#include <stdexcept>
#include <string>

#include "attribute_card.h"

namespace sim {
namespace {

// Version 4.1: the level of the standard the card's structure follows.
constexpr UCHAR kVersionMajor = 0x04;
constexpr UCHAR kVersionMinor = 0x01;
// Ends the string list inside the version tuple.
constexpr UCHAR kStringsEnd = 0xFF;
// A link is one byte, and 0xFF marks the end of a chain.
constexpr std::size_t kLinkMax = 0xFE;

// Size byte 0x01: a two-byte register base and a one-byte presence mask.
// The last configuration index is 1; the card has COR and CCSR.
constexpr UCHAR kConfigSizes = 0x01;
constexpr UCHAR kLastIndex = 0x01;
constexpr UCHAR kRegistersPresent = 0x03;

void AppendString(std::vector<UCHAR>& body, const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument(std::string("card ") + what + " holds a NUL");
  }
  body.insert(body.end(), text.begin(), text.end());
  body.push_back(0);
}

void AppendTuple(std::vector<UCHAR>& chain, UCHAR code, const std::vector<UCHAR>& body) {
  if (body.size() > kLinkMax) {
    throw std::invalid_argument("card identity strings make a version tuple of " + std::to_string(body.size()) +
                                " bytes, more than a link can say");
  }
  chain.push_back(code);
  chain.push_back(static_cast<UCHAR>(body.size()));
  chain.insert(chain.end(), body.begin(), body.end());
}

}  // namespace

bool IsPcCard(HardwareKind kind) {
  return kind == HardwareKind::OffsetPorts || kind == HardwareKind::AddressDataPair ||
         kind == HardwareKind::PcCardAttribute;
}

std::vector<UCHAR> CardInformationTuples(const BoardConfig& config) {
  std::vector<UCHAR> chain;
  std::vector<UCHAR> version{kVersionMajor, kVersionMinor};
  AppendString(version, config.cardManufacturer, "manufacturer");
  AppendString(version, config.cardProduct, "product");
  AppendString(version, config.cardInformation, "additional information");
  version.push_back(kStringsEnd);
  AppendTuple(chain, CISTPL_VERS_1, version);

  const ULONG base = AttributeCard::COR;
  AppendTuple(chain, CISTPL_CONFIG,
              {kConfigSizes, kLastIndex, static_cast<UCHAR>(base), static_cast<UCHAR>(base >> 8), kRegistersPresent});

  // The end tuple has no body; its link byte reads 0xFF as well, so a walker
  // that reads a link at every tuple stops there too.
  chain.push_back(CISTPL_END);
  chain.push_back(0xFF);
  return chain;
}

}  // namespace sim
