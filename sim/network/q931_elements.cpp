/*
 * Converts the contents of single information elements, without identifier and length, to records
 * and back. The readers return nullopt for contents they refuse and leave the choice of cause to
 * the caller. Records hold values without extension bits; the writers put these back.
 */
#include "q931_elements.h"

#include <algorithm>
#include <array>

#include "octet_reader.h"
#include "octet_writer.h"

namespace sim::network {
namespace {

// Bit 8 set marks the last octet of a group; clear, it says that an octet such as 3a follows.
constexpr std::uint8_t EXT = 0x80;
constexpr std::array<std::uint8_t, 6> TRANSFER_CAPABILITIES{0x00, 0x08, 0x09, 0x10, 0x11, 0x18};

}  // namespace

std::optional<BearerCapability> DecodeBearerCapability(Contents contents) {
  // The lower bound guarantees that the two reads below find their octets.
  if (contents.size() < 2 || contents.size() > 11) return std::nullopt;
  OctetReader in(contents);
  std::uint8_t octet3 = in.U8();
  std::uint8_t octet4 = in.U8();
  if (!(octet3 & EXT)) return std::nullopt;
  BearerCapability bc;
  bc.transferCapability = octet3 & 0x1F;
  // Any mode and rate is accepted here: 88 90 gives 0x10, and packet-mode 88 C0 gives 0x40, which
  // is left for the caller to refuse.
  bc.modeAndRate = octet4 & 0x7F;
  if (std::find(TRANSFER_CAPABILITIES.begin(), TRANSFER_CAPABILITIES.end(), bc.transferCapability) ==
      TRANSFER_CAPABILITIES.end())
    return std::nullopt;
  bc.raw.assign(contents.begin(), contents.end());
  return bc;
}

std::optional<ChannelIdentification> DecodeChannelIdentification(Contents contents) {
  OctetReader in(contents);
  std::uint8_t octet3 = in.U8();
  // Basic access: no interface identifier, interface type basic, one octet.
  if (in.Failed() || !in.AtEnd() || !(octet3 & EXT) || (octet3 & 0x60) != 0) return std::nullopt;
  ChannelIdentification channel;
  channel.exclusive = (octet3 & 0x08) != 0;
  channel.dChannel = (octet3 & 0x04) != 0;
  channel.selection = octet3 & 0x03;
  return channel;
}

std::vector<std::uint8_t> EncodeChannelIdentification(const ChannelIdentification& channel) {
  return {static_cast<std::uint8_t>(EXT | (channel.exclusive ? 0x08 : 0) | (channel.dChannel ? 0x04 : 0) |
                                    (channel.selection & 0x03))};
}

std::optional<Cause> DecodeCause(Contents contents) {
  OctetReader in(contents);
  std::uint8_t octet3 = in.U8();
  if (!(octet3 & EXT)) in.U8();  // octet 3a, recommendation
  std::uint8_t octet4 = in.U8();
  // One check after the reads covers a missing octet 3, 3a or 4.
  if (in.Failed() || !(octet4 & EXT) || contents.size() > 30) return std::nullopt;
  Cause cause;
  cause.location = octet3 & 0x0F;
  cause.value = octet4 & 0x7F;
  auto rest = in.Rest();
  cause.diagnostics.assign(rest.begin(), rest.end());
  return cause;
}

// Octet 3a is never written, so a recommendation that DecodeCause skipped is not passed on.
std::vector<std::uint8_t> EncodeCause(const Cause& cause) {
  OctetWriter out;
  out.U8(static_cast<std::uint8_t>(EXT | cause.location));
  out.U8(static_cast<std::uint8_t>(EXT | cause.value));
  out.Bytes(cause.diagnostics);
  return out.Take();
}

std::optional<PartyNumber> DecodePartyNumber(Contents contents) {
  OctetReader in(contents);
  PartyNumber number;
  std::uint8_t octet3 = in.U8();
  number.typeAndPlan = octet3 & 0x7F;
  // 21 83 35 gives type and plan 0x21, presentation 0x03 and the digit "5"; A1 35 gives the same
  // number without a presentation.
  if (!(octet3 & EXT)) number.presentation = in.U8() & 0x7F;
  if (in.Failed()) return std::nullopt;
  for (std::uint8_t digit : in.Rest()) {
    // One character outside printable IA5 refuses the whole number, while a number with no digits
    // at all is accepted.
    if (digit < 0x20 || digit > 0x7E) return std::nullopt;
    number.digits += static_cast<char>(digit);
  }
  return number;
}

std::vector<std::uint8_t> EncodePartyNumber(const PartyNumber& number) {
  OctetWriter out;
  if (number.presentation) {
    // The extension bit stays clear here to announce octet 3a.
    out.U8(number.typeAndPlan);
    out.U8(static_cast<std::uint8_t>(EXT | *number.presentation));
  } else {
    out.U8(static_cast<std::uint8_t>(EXT | number.typeAndPlan));
  }
  for (char digit : number.digits) out.U8(static_cast<std::uint8_t>(digit));
  return out.Take();
}

std::optional<std::uint8_t> DecodeCallState(Contents contents) {
  if (contents.size() != 1) return std::nullopt;
  // Drops the two coding standard bits above the state.
  return contents[0] & 0x3F;
}

std::vector<std::uint8_t> EncodeCallState(std::uint8_t state) { return {static_cast<std::uint8_t>(state & 0x3F)}; }

std::vector<std::uint8_t> EncodeProgressIndicator(std::uint8_t location, std::uint8_t description) {
  return {static_cast<std::uint8_t>(EXT | location), static_cast<std::uint8_t>(EXT | description)};
}

std::optional<std::uint8_t> DecodeRestartClass(Contents contents) {
  if (contents.size() != 1 || !(contents[0] & EXT)) return std::nullopt;
  std::uint8_t restartClass = contents[0] & 0x07;
  // The remaining three-bit values name no restart class.
  if (restartClass != 0 && restartClass != 6 && restartClass != 7) return std::nullopt;
  return restartClass;
}

}  // namespace sim::network
