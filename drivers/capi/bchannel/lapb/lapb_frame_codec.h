// The octets of X.75 and V.120 frames: the headers a link writes, and the
// judgement of a received frame (address, command or response, control
// field, length) before any machine sees it.
#pragma once

#include "lapb_link.h"
#include "ntdef.h"

// U-frame codes (without P/F) and S-frame codes.
inline constexpr UCHAR LAPB_SABM = 0x2F;
inline constexpr UCHAR LAPB_SABME = 0x6F;
inline constexpr UCHAR LAPB_DISC = 0x43;
inline constexpr UCHAR LAPB_DM = 0x0F;
inline constexpr UCHAR LAPB_UA = 0x63;
inline constexpr UCHAR LAPB_FRMR = 0x87;
inline constexpr UCHAR LAPB_XID = 0xAF;
inline constexpr UCHAR LAPB_PF = 0x10;
inline constexpr UCHAR LAPB_RR = 0x01;
inline constexpr UCHAR LAPB_RNR = 0x05;
inline constexpr UCHAR LAPB_REJ = 0x09;

// The V.120 header octet of an I frame: E, B and F bits; break added.
inline constexpr UCHAR V120_HEADER = 0x83;
inline constexpr UCHAR V120_BREAK = 0x40;
inline constexpr UCHAR V120_CR = 0x02;

// DATA_B3 flags a received V.120 header gives.
inline constexpr USHORT V120_FLAG_ERROR = 0x8000;

// The longest header a link writes: two address, two control octets and the
// V.120 header.
inline constexpr USHORT LAPB_MAX_HEADER = 5;

// Each writes its header into `out` (LAPB_MAX_HEADER octets of room) and
// returns its length.
USHORT LapbWriteUHeader(const LapbLinkRecord& link, UCHAR* out, UCHAR code, bool command, USHORT pf);
USHORT LapbWriteSHeader(const LapbLinkRecord& link, UCHAR* out, UCHAR code, bool command, USHORT pf, USHORT nr);
USHORT LapbWriteIHeader(const LapbLinkRecord& link, UCHAR* out, USHORT ns, USHORT nr, USHORT dataFlags);

// Writes N(R) again into an I-frame header written by LapbWriteIHeader.
void LapbRewriteNr(const LapbLinkRecord& link, UCHAR* header, USHORT ns, USHORT nr);

// Octets of address of the frames a link sends and takes: one for X.75, two
// for V.120 (also on modulus 8, so that it sends what it accepts).
USHORT LapbAddressLength(const LapbLinkRecord& link);

enum class LapbFrameKind {
  Ignored,  // address, control code or form wrong: as if never received
  U,        // `event` for the link machine, when the length fits
  S,
  I,
};

struct LapbReceivedFrame {
  LapbFrameKind kind;
  bool command;
  bool lengthOk;  // U: its expected length; S: expected length; I: header complete
  USHORT event;   // U frames
  bool setsLastP;  // SABM, SABME, DISC
  USHORT pf;
  UCHAR code;  // S frames: RR, RNR, REJ
  USHORT ns;
  USHORT nr;
  USHORT infoOffset;  // I and XID frames: first octet of the information field
  USHORT dataFlags;   // V.120 I frames
};

// `xidAccepted`: the connection's topmost entity takes XID frames.
LapbReceivedFrame LapbClassifyFrame(const LapbLinkRecord& link, const UCHAR* octets, USHORT length, bool xidAccepted);
