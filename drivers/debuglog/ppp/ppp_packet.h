// One PPP packet as the decoders see it, and the decoders of its kinds. Each
// decoder fills the line's code name and detail and answers whether its kind
// shows an identifier.
#pragma once

#include <optional>

#include "frame_reader.h"
#include "ppp_decoder.h"

// Offsets count from the protocol field: protocol 0-1, code 2, identifier 3,
// length field 4-5 (code, identifier, length and data), data from 6.
struct PppPacket {
  FrameReader bytes;
  std::optional<UCHAR> code;
  std::optional<UCHAR> identifier;
  std::optional<USHORT> lengthField;
};

// One option: type, length (counting type and length) and the data bytes
// within that length.
struct PppOption {
  UCHAR type;
  UCHAR length;
  FrameReader data;
};

// Puts the text of an option into the scratch text; answers false for an
// option it does not recognise.
using OptionText = bool (*)(const PppOption& option, DecoderText& text);

struct PppProtocol;
using PacketDecode = bool (*)(const PppProtocol& protocol, const PppPacket& packet,
                              PppDecoderState& state);

bool DecodeDataPacket(const PppProtocol& protocol, const PppPacket& packet, PppDecoderState& state);
bool DecodeMultilinkFragment(const PppProtocol& protocol, const PppPacket& packet,
                             PppDecoderState& state);
bool DecodeControlPacket(const PppProtocol& protocol, const PppPacket& packet,
                         PppDecoderState& state);
bool DecodeCallbackControl(const PppProtocol& protocol, const PppPacket& packet,
                           PppDecoderState& state);
bool DecodePapPacket(const PppProtocol& protocol, const PppPacket& packet, PppDecoderState& state);
bool DecodeChapPacket(const PppProtocol& protocol, const PppPacket& packet, PppDecoderState& state);
bool DecodeBandwidthAllocation(const PppProtocol& protocol, const PppPacket& packet,
                               PppDecoderState& state);

// The option loop over the data of a packet whose length field is 5 to 250:
// each option's text is appended to the detail until the detail holds 100
// characters or the options end.
void DecodeOptions(const PppPacket& packet, OptionText text, PppDecoderState& state);

bool LcpOptionText(const PppOption& option, DecoderText& text);
bool IpcpOptionText(const PppOption& option, DecoderText& text);
bool IpxcpOptionText(const PppOption& option, DecoderText& text);
bool CcpOptionText(const PppOption& option, DecoderText& text);
bool BacpOptionText(const PppOption& option, DecoderText& text);
bool CbcpOptionText(const PppOption& option, DecoderText& text);
bool BapOptionText(const PppOption& option, DecoderText& text);
