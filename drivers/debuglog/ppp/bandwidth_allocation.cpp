// The bandwidth allocation protocol: code name, identifier, the response code
// of the responses, and the options.
#include <array>

#include "code_names.h"
#include "ppp_protocols.h"

namespace {

// Rows follow the codes from 1, so code 1 is CALL_REQ and code 8 is STAT_RSP; reordering them
// would mislabel packets.
constexpr std::array<const char*, 8> BapCodeNames{"CALL_REQ", "CALL_RSP", "CLBK_REQ", "CLBK_RSP",
                                                  "DROP_REQ", "DROP_RSP", "STAT_IND", "STAT_RSP"};
constexpr std::array<const char*, 4> BapResponseNames{"/ACK/", "/NAK/", "/REJ/", "/FUL/"};
constexpr std::array<const char*, 6> BapOptionNames{"LTYP", "PDLT", "NONO", "RESN", "LDIS", "CSTAT"};

constexpr UCHAR LINK_TYPE = 1;
constexpr UCHAR PHONE_DELTA = 2;
constexpr UCHAR NO_PHONE_NUMBER_NEEDED = 3;
constexpr UCHAR REASON = 4;
constexpr UCHAR LINK_DISCRIMINATOR = 5;
constexpr UCHAR CALL_STATUS = 6;
constexpr UCHAR LONGEST_REASON = 80;

}  // namespace

bool DecodeBandwidthAllocation(const PppProtocol& protocol, const PppPacket& packet,
                               PppDecoderState& state) {
  if (!packet.code) return true;
  const UCHAR code = *packet.code;
  NameOfCode(BapCodeNames, 1, code, state.codeName);
  // Requests have odd codes and their responses the even code after them: CALL_REQ is 1 and
  // CALL_RSP is 2.
  const bool response = code >= 2 && code <= 8 && code % 2 == 0;
  // packet.bytes starts at the protocol field: two bytes of protocol, then code, identifier and a
  // two-byte length, so offset 6 is the first data byte. A response cut before it shows no
  // response name.
  if (const auto responseCode = packet.bytes.U8(6); response && responseCode) {
    std::array<char, 8> name;
    // This table starts at 0, so 0 gives /ACK/ and 3 gives /FUL/; 4 gives ?x04. Eight characters
    // hold each of these with its NUL.
    NameOfCode(BapResponseNames, 0, *responseCode, name);
    state.detail.Append(name.data());
  }
  // The options are read from the first data byte for responses too, where
  // that byte is the response code.
  DecodeOptions(packet, protocol.options, state);
  return true;
}

bool BapOptionText(const PppOption& option, DecoderText& text) {
  if (option.type < 1 || option.type > BapOptionNames.size()) return false;
  const char* name = BapOptionNames[option.type - 1];
  const FrameReader& data = option.data;
  switch (option.type) {
    case LINK_TYPE:
      // The check covers the data bytes rather than option.length, because the U16 at 0 and the
      // byte at 2 are dereferenced without a further test. Too little data leaves the text empty,
      // yet the option still counts as known.
      if (data.Holds(0, 3)) {
        text.AppendFormat("%s (%d kb/s TYP %d) ", name, LONG{*data.U16(0)}, LONG{*data.U8(2)});
      }
      break;
    case PHONE_DELTA:
      if (data.Holds(0, 2)) {
        text.AppendFormat("%s (TYP %d LEN %d)", name, LONG{*data.U8(0)}, LONG{*data.U8(1)});
      }
      break;
    case NO_PHONE_NUMBER_NEEDED:
      // This option has no data, so the expected length is 2, the header alone, and that adds no
      // text. Another length is printed.
      if (option.length != 2) text.AppendFormat("%s (??? LEN %d)", name, LONG{option.length});
      break;
    case REASON:
      // A reason whose length field is 80 or more is left out whole, not cut. Length 6 over the
      // letters abcd gives RESN=abcd.
      if (option.length < LONGEST_REASON) {
        text.AppendFormat("%s=", name);
        text.AppendBytes(data);
      }
      break;
    case LINK_DISCRIMINATOR:
      if (option.length == 4) text.AppendFormat("%s (%d)", name, LONG{*data.U16(0)});
      break;
    case CALL_STATUS:
      if (option.length == 4) {
        text.AppendFormat("%s (ST=%d A=%d) ", name, LONG{*data.U8(0)}, LONG{*data.U8(1)});
      }
      break;
  }
  return true;
}
