/*
 * Translates between the octets of a packet and X25Packet, in both directions. DecodeX25Packet
 * reads three header octets, sorts the third into data, RR or RNR, or a table entry, and passes
 * the remaining octets to a body reader chosen by type. A failed step yields no packet, only the
 * diagnostic code for it. EncodeX25Packet writes the same layout back from the struct, cutting
 * header fields to their width. Both directions and the type names share one table of fixed
 * identifiers, and no state is kept between calls.
 */
#include "x25_packet.h"

#include <array>

#include "octet_reader.h"
#include "octet_writer.h"

namespace sim::network {
namespace {

constexpr std::uint8_t GFI_MODULO_8 = 0x10;
// The two bits under this mask must read 01; 0x20 in the first octet, for instance, gives 10 and
// is refused as a wrong format.
constexpr std::uint8_t GFI_FORMAT_MASK = 0x30;
constexpr std::uint8_t GFI_Q = 0x80;
constexpr std::uint8_t GFI_D = 0x40;
constexpr std::uint8_t FACILITY_LENGTH_MASK = 0x3F;

// Types whose identifier is a whole octet; data, RR and RNR carry sequence
// numbers in theirs.
struct FixedType {
  PacketType type;
  std::uint8_t identifier;
  std::string_view name;
};

// A type added to PacketType needs a row here or its own case in TypeOctet and PacketTypeName,
// because their default branches dereference the lookup's result.
constexpr std::array FIXED_TYPES{
    FixedType{PacketType::CallRequest, 0x0B, "CALL REQUEST"},
    FixedType{PacketType::CallAccepted, 0x0F, "CALL ACCEPTED"},
    FixedType{PacketType::ClearRequest, 0x13, "CLEAR REQUEST"},
    FixedType{PacketType::ClearConfirmation, 0x17, "CLEAR CONFIRMATION"},
    FixedType{PacketType::ResetRequest, 0x1B, "RESET REQUEST"},
    FixedType{PacketType::ResetConfirmation, 0x1F, "RESET CONFIRMATION"},
    FixedType{PacketType::RestartRequest, 0xFB, "RESTART REQUEST"},
    FixedType{PacketType::RestartConfirmation, 0xFF, "RESTART CONFIRMATION"},
    FixedType{PacketType::Diagnostic, 0xF1, "DIAGNOSTIC"},
};

constexpr std::uint8_t RR_BITS = 0x01;
constexpr std::uint8_t RNR_BITS = 0x05;
// Drops the P(R) in the top three bits, so that RR and RNR are recognised whatever number they
// carry.
constexpr std::uint8_t SUPERVISORY_MASK = 0x1F;

const FixedType* FixedTypeOf(PacketType type) {
  for (const FixedType& fixed : FIXED_TYPES)
    if (fixed.type == type) return &fixed;
  return nullptr;
}

const FixedType* FixedTypeOf(std::uint8_t identifier) {
  for (const FixedType& fixed : FIXED_TYPES)
    if (fixed.identifier == identifier) return &fixed;
  return nullptr;
}

// P(R) fills the top three bits and P(S) bits 1 to 3; the low bit stays 0, which is what marks
// data. P(R) 7, P(S) 5 and more data give 0xE0 | 0x10 | 0x0A = 0xFA.
std::uint8_t TypeOctet(const X25Packet& packet) {
  const std::uint8_t pr = static_cast<std::uint8_t>((packet.pr % X25_MODULO) << 5);
  switch (packet.type) {
    case PacketType::Data:
      return static_cast<std::uint8_t>(pr | (packet.more ? 0x10 : 0) | ((packet.ps % X25_MODULO) << 1));
    case PacketType::ReceiveReady: return pr | RR_BITS;
    case PacketType::ReceiveNotReady: return pr | RNR_BITS;
    default: return FixedTypeOf(packet.type)->identifier;
  }
}

// The digits of both addresses run on without a gap, two to an octet, and an odd total is filled
// with a zero. Called "12345" and calling "678" give 35 12 34 56 78. Each address must be at most
// 15 decimal digits, as its length has four bits.
void WriteAddresses(OctetWriter& out, const std::string& called, const std::string& calling) {
  out.U8(static_cast<std::uint8_t>((calling.size() << 4) | called.size()));
  const std::string digits = called + calling;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = digits[i] - '0';
    const int low = i + 1 < digits.size() ? digits[i + 1] - '0' : 0;
    out.U8(static_cast<std::uint8_t>((high << 4) | low));
  }
}

void WriteCause(OctetWriter& out, const X25Packet& packet) {
  out.U8(packet.cause);
  // An unset diagnostic leaves its octet out, so a packet decoded with a cause alone encodes back
  // to the same length.
  if (packet.diagnostic) out.U8(*packet.diagnostic);
}

// The called and calling addresses; false when a digit is not decimal or
// the block is cut short, with the diagnostic in `diagnostic`.
bool ReadAddresses(OctetReader& in, X25Packet& packet, std::uint8_t& diagnostic) {
  const std::uint8_t lengths = in.U8();
  const std::size_t calledLength = lengths & 0x0F;
  const std::size_t callingLength = lengths >> 4;
  // Rounded up, as an odd digit count still takes a whole last octet: 3 digits need 2 octets.
  const auto octets = in.Bytes((calledLength + callingLength + 1) / 2);
  // Must come before the loop, which indexes `octets` by the lengths the packet claims.
  if (in.Failed()) {
    diagnostic = DIAG_PACKET_TOO_SHORT;
    return false;
  }
  for (std::size_t i = 0; i < calledLength + callingLength; ++i) {
    const std::uint8_t octet = octets[i / 2];
    const int digit = i % 2 == 0 ? octet >> 4 : octet & 0x0F;
    // The border between the addresses can fall inside an octet: with lengths 5 and 3, the octet
    // 0x56 gives 5 to the called and 6 to the calling address.
    const bool called = i < calledLength;
    if (digit > 9) {
      diagnostic = called ? DIAG_INVALID_CALLED_ADDRESS : DIAG_INVALID_CALLING_ADDRESS;
      return false;
    }
    (called ? packet.called : packet.calling).push_back(static_cast<char>('0' + digit));
  }
  return true;
}

// The address block, the facility field and what follows as user data.
bool ReadCallFields(OctetReader& in, X25Packet& packet, std::uint8_t& diagnostic) {
  if (!ReadAddresses(in, packet, diagnostic)) return false;
  // Decodes the same as a field of length zero, which is how the encoder writes it back.
  if (in.AtEnd()) return true;  // no facility field at all
  const std::size_t length = in.U8() & FACILITY_LENGTH_MASK;
  const auto facilities = in.Bytes(length);
  // The length octet was there, since the reader was not at its end, so a failure means the field
  // claims more octets than are left.
  if (in.Failed()) {
    diagnostic = DIAG_INVALID_FACILITY_LENGTH;
    return false;
  }
  packet.facilities.assign(facilities.begin(), facilities.end());
  const auto rest = in.Rest();
  packet.userData.assign(rest.begin(), rest.end());
  return true;
}

// A cause and, when present, a diagnostic; octets after them are the
// extended clearing format, which the network does not use.
bool ReadCause(OctetReader& in, X25Packet& packet, std::uint8_t& diagnostic) {
  packet.cause = in.U8();
  if (in.Failed()) {
    diagnostic = DIAG_PACKET_TOO_SHORT;
    return false;
  }
  if (!in.AtEnd()) packet.diagnostic = in.U8();
  return true;
}

bool ReadBody(OctetReader& in, X25Packet& packet, std::uint8_t& diagnostic) {
  switch (packet.type) {
    case PacketType::Data: {
      const auto rest = in.Rest();
      packet.userData.assign(rest.begin(), rest.end());
      return true;
    }
    case PacketType::CallRequest:
      return ReadCallFields(in, packet, diagnostic);
    case PacketType::CallAccepted:
      // With nothing after the type octet the call is accepted in the basic format, and all fields
      // stay empty.
      return in.AtEnd() || ReadCallFields(in, packet, diagnostic);
    case PacketType::ClearRequest:
    case PacketType::ResetRequest:
    case PacketType::RestartRequest:
      return ReadCause(in, packet, diagnostic);
    case PacketType::Diagnostic: {
      packet.diagnostic = in.U8();
      const auto rest = in.Rest();
      packet.userData.assign(rest.begin(), rest.end());
      // Only the code octet is required; the octets after it may be absent.
      if (in.Failed()) diagnostic = DIAG_PACKET_TOO_SHORT;
      return !in.Failed();
    }
    default:
      // RR, RNR and the confirmations end with the type octet.
      if (!in.AtEnd()) {
        diagnostic = DIAG_PACKET_TOO_LONG;
        return false;
      }
      return true;
  }
}

bool OnRestartChannel(PacketType type) {
  return type == PacketType::RestartRequest || type == PacketType::RestartConfirmation ||
         type == PacketType::Diagnostic;
}

}  // namespace

X25Decoded DecodeX25Packet(std::span<const std::uint8_t> bytes) {
  OctetReader in(bytes);
  const std::uint8_t gfi = in.U8();
  const std::uint8_t channel = in.U8();
  const std::uint8_t identifier = in.U8();
  // One check covers the three reads above, so none of their values is used before it.
  if (in.Failed()) return {std::nullopt, DIAG_PACKET_TOO_SHORT};
  if ((gfi & GFI_FORMAT_MASK) != GFI_MODULO_8) return {std::nullopt, DIAG_INVALID_GFI};

  X25Packet packet;
  // The low four bits of the first octet are the top of the 12-bit channel: 0x11 0x23 gives 0x123.
  packet.lcn = static_cast<std::uint16_t>(((gfi & 0x0F) << 8) | channel);
  packet.q = (gfi & GFI_Q) != 0;
  packet.d = (gfi & GFI_D) != 0;
  // The order of the tests matters: the low bit alone decides data, the low five bits RR and RNR,
  // and only then is the whole octet looked up. 0xC1 is thus RR with P(R) 6, although no table row
  // has that value.
  if ((identifier & 0x01) == 0) {
    packet.type = PacketType::Data;
    packet.pr = identifier >> 5;
    packet.more = (identifier & 0x10) != 0;
    packet.ps = (identifier >> 1) & 0x07;
  } else if ((identifier & SUPERVISORY_MASK) == RR_BITS || (identifier & SUPERVISORY_MASK) == RNR_BITS) {
    packet.type = (identifier & SUPERVISORY_MASK) == RR_BITS ? PacketType::ReceiveReady : PacketType::ReceiveNotReady;
    packet.pr = identifier >> 5;
  } else if (const FixedType* fixed = FixedTypeOf(identifier)) {
    packet.type = fixed->type;
  } else {
    return {std::nullopt, DIAG_UNIDENTIFIABLE_PACKET};
  }
  if (OnRestartChannel(packet.type) && packet.lcn != LCN_RESTART) return {std::nullopt, DIAG_NONZERO_RESTART_CHANNEL};

  std::uint8_t diagnostic = DIAG_NONE;
  // A body that fails may have filled `packet` in part; it is dropped and only the diagnostic is
  // returned.
  if (!ReadBody(in, packet, diagnostic)) return {std::nullopt, diagnostic};
  return {std::move(packet), DIAG_NONE};
}

std::vector<std::uint8_t> EncodeX25Packet(const X25Packet& packet) {
  OctetWriter out;
  out.U8(static_cast<std::uint8_t>((packet.q ? GFI_Q : 0) | (packet.d ? GFI_D : 0) | GFI_MODULO_8 |
                                   ((packet.lcn >> 8) & 0x0F)));
  out.U8(static_cast<std::uint8_t>(packet.lcn & 0xFF));
  out.U8(TypeOctet(packet));
  switch (packet.type) {
    case PacketType::Data:
      out.Bytes(packet.userData);
      break;
    case PacketType::CallRequest:
    case PacketType::CallAccepted:
      // A single field that is not empty brings in the whole block: facilities 43 02 02 alone are
      // sent as 00 03 43 02 02, with zero address lengths first.
      if (packet.type == PacketType::CallAccepted && packet.called.empty() && packet.calling.empty() &&
          packet.facilities.empty() && packet.userData.empty())
        break;  // the basic format
      WriteAddresses(out, packet.called, packet.calling);
      // Six bits hold the length, so the field must not exceed 63 octets.
      out.U8(static_cast<std::uint8_t>(packet.facilities.size() & FACILITY_LENGTH_MASK));
      out.Bytes(packet.facilities);
      out.Bytes(packet.userData);
      break;
    case PacketType::ClearRequest:
    case PacketType::ResetRequest:
    case PacketType::RestartRequest:
      WriteCause(out, packet);
      break;
    case PacketType::Diagnostic:
      // The code is written even when unset, because the decoder refuses a diagnostic packet
      // without one.
      out.U8(packet.diagnostic.value_or(DIAG_NONE));
      out.Bytes(packet.userData);
      break;
    default:
      break;
  }
  return out.Take();
}

// The views point at string literals and stay valid for the whole run.
std::string_view PacketTypeName(PacketType type) {
  switch (type) {
    case PacketType::Data: return "DATA";
    case PacketType::ReceiveReady: return "RR";
    case PacketType::ReceiveNotReady: return "RNR";
    default: return FixedTypeOf(type)->name;
  }
}

X25Packet MakeX25Packet(PacketType type, std::uint16_t lcn) {
  X25Packet packet;
  packet.type = type;
  packet.lcn = lcn;
  return packet;
}

// The diagnostic is set even when it is 0, so the encoded packet has an octet for it.
X25Packet MakeX25Cause(PacketType type, std::uint16_t lcn, std::uint8_t cause, std::uint8_t diagnostic) {
  X25Packet packet = MakeX25Packet(type, lcn);
  packet.cause = cause;
  packet.diagnostic = diagnostic;
  return packet;
}

}  // namespace sim::network
