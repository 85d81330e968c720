/*
 * Translates between the octets of a LAPD frame and LapdFrame. Both directions share the S_CODES
 * and U_CODES tables, searched by code when decoding and by type when encoding, so a frame type
 * belongs in one of them unless it is I. Decoding checks address, control and length in that order
 * and gives up at the first error, without a frame.
 */
#include "lapd_frame.h"

#include <array>

#include "octet_reader.h"
#include "octet_writer.h"

namespace sim::network {
namespace {

constexpr std::uint8_t PF_U = 0x10;  // P/F bit of a U control octet
constexpr std::uint8_t PF_S = 0x01;  // P/F bit of the second control octet of I and S frames

struct ControlCode {
  FrameType type;
  std::uint8_t code;  // U: the control octet without P/F; S: the first control octet
  bool fixedLength;   // no information field allowed
};

// Matched against the whole first control octet, so a set bit in its upper half makes the frame
// undefined.
constexpr std::array<ControlCode, 3> S_CODES{{
    {FrameType::RR, 0x01, true},
    {FrameType::RNR, 0x05, true},
    {FrameType::REJ, 0x09, true},
}};

constexpr std::array<ControlCode, 7> U_CODES{{
    {FrameType::SABME, 0x6F, true},
    {FrameType::DM, 0x0F, true},
    {FrameType::UI, 0x03, false},
    {FrameType::DISC, 0x43, true},
    {FrameType::UA, 0x63, true},
    {FrameType::FRMR, 0x87, false},
    {FrameType::XID, 0xAF, false},
}};

template <std::size_t N>
const ControlCode* FindByCode(const std::array<ControlCode, N>& table, std::uint8_t code) {
  for (const auto& entry : table)
    if (entry.code == code) return &entry;
  return nullptr;
}

template <std::size_t N>
const ControlCode* FindByType(const std::array<ControlCode, N>& table, FrameType type) {
  for (const auto& entry : table)
    if (entry.type == type) return &entry;
  return nullptr;
}

LapdDecoded Fail(LapdError error) { return {std::nullopt, error}; }

}  // namespace

LapdDecoded DecodeLapdFrame(std::span<const std::uint8_t> bytes) {
  OctetReader in(bytes);
  if (bytes.size() < 3) return Fail(LapdError::TooShort);
  LapdFrame frame;
  std::uint8_t a1 = in.U8();
  std::uint8_t a2 = in.U8();
  // The low bit must be 0 in the first address octet and 1 in the last.
  if ((a1 & 0x01) != 0 || (a2 & 0x01) == 0) return Fail(LapdError::BadAddress);
  frame.sapi = a1 >> 2;
  frame.cr = (a1 & 0x02) != 0;
  frame.tei = a2 >> 1;

  std::uint8_t c1 = in.U8();
  bool fixedLength = true;
  if ((c1 & 0x01) == 0) {
    fixedLength = false;
    if (in.Remaining() < 1) return Fail(LapdError::TooShort);
    std::uint8_t c2 = in.U8();
    frame.type = FrameType::I;
    frame.ns = c1 >> 1;
    frame.nr = c2 >> 1;
    frame.pf = (c2 & PF_S) != 0;
  } else if ((c1 & 0x03) == 0x01) {
    const ControlCode* code = FindByCode(S_CODES, c1);
    if (code == nullptr) return Fail(LapdError::UndefinedControl);
    if (in.Remaining() < 1) return Fail(LapdError::TooShort);
    std::uint8_t c2 = in.U8();
    frame.type = code->type;
    frame.nr = c2 >> 1;
    frame.pf = (c2 & PF_S) != 0;
  } else {
    // P/F is masked out before the search: 0x7F becomes 0x6F, which is SABME, and the bit itself
    // is kept in pf.
    const ControlCode* code = FindByCode(U_CODES, c1 & ~PF_U);
    if (code == nullptr) return Fail(LapdError::UndefinedControl);
    frame.type = code->type;
    frame.pf = (c1 & PF_U) != 0;
    fixedLength = code->fixedLength;
  }

  // Tested before the N201 limit, so an RR with 300 octets too many is WrongLength, not
  // InfoTooLong.
  if (fixedLength && !in.AtEnd()) return Fail(LapdError::WrongLength);
  if (in.Remaining() > LAPD_N201) return Fail(LapdError::InfoTooLong);
  auto info = in.Rest();
  frame.info.assign(info.begin(), info.end());
  return {std::move(frame), LapdError::None};
}

// Expects sapi below 64 and tei, ns and nr below 128, as larger values lose bits in the shifts.
// TEI 64 becomes 64 << 1 | 1, which is 0x81.
std::vector<std::uint8_t> EncodeLapdFrame(const LapdFrame& frame) {
  OctetWriter out;
  out.U8(static_cast<std::uint8_t>(frame.sapi << 2 | (frame.cr ? 0x02 : 0)));
  out.U8(static_cast<std::uint8_t>(frame.tei << 1 | 0x01));
  if (frame.type == FrameType::I) {
    out.U8(static_cast<std::uint8_t>(frame.ns << 1));
    out.U8(static_cast<std::uint8_t>(frame.nr << 1 | (frame.pf ? PF_S : 0)));
  } else if (const ControlCode* s = FindByType(S_CODES, frame.type)) {
    out.U8(s->code);
    out.U8(static_cast<std::uint8_t>(frame.nr << 1 | (frame.pf ? PF_S : 0)));
  } else {
    const ControlCode* u = FindByType(U_CODES, frame.type);
    out.U8(static_cast<std::uint8_t>(u->code | (frame.pf ? PF_U : 0)));
  }
  out.Bytes(frame.info);
  return out.Take();
}

std::string_view FrameTypeName(FrameType type) {
  // Indexed by the enum value, so the order must follow FrameType.
  constexpr std::array<std::string_view, 11> names{"I",     "RR", "RNR", "REJ",  "SABME", "DM",
                                                   "UA",    "DISC", "FRMR", "UI", "XID"};
  return names[static_cast<std::size_t>(type)];
}

std::string_view LapdErrorName(LapdError error) {
  constexpr std::array<std::string_view, 6> names{"none",         "too short",  "bad address",
                                                  "undefined control", "wrong length", "info too long"};
  return names[static_cast<std::size_t>(error)];
}

LapdFrame NetworkCommand(std::uint8_t sapi, std::uint8_t tei, FrameType type, bool poll) {
  LapdFrame frame;
  frame.sapi = sapi;
  frame.cr = true;
  frame.tei = tei;
  frame.type = type;
  frame.pf = poll;
  return frame;
}

LapdFrame NetworkResponse(std::uint8_t sapi, std::uint8_t tei, FrameType type, bool fin) {
  LapdFrame frame = NetworkCommand(sapi, tei, type, fin);
  frame.cr = false;
  return frame;
}

}  // namespace sim::network
