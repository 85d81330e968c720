// The octets of LAPD frames: the headers a link sends, and the judgement of a
// received frame before any machine sees it (address bits, length against
// its type, command or response), turned into the event it raises.
#pragma once

#include "ntdef.h"

// U-frame modifiers (control without P/F) and S-frame controls.
inline constexpr UCHAR LAPD_SABME = 0x6F;
inline constexpr UCHAR LAPD_DISC = 0x43;
inline constexpr UCHAR LAPD_UA = 0x63;
inline constexpr UCHAR LAPD_DM = 0x0F;
inline constexpr UCHAR LAPD_UI = 0x03;
inline constexpr UCHAR LAPD_FRMR = 0x87;
inline constexpr UCHAR LAPD_XID = 0xAF;
inline constexpr UCHAR LAPD_PF = 0x10;
inline constexpr UCHAR LAPD_RR = 0x01;
inline constexpr UCHAR LAPD_RNR = 0x05;
inline constexpr UCHAR LAPD_REJ = 0x09;

// The longest I frame taken, address and control included.
inline constexpr USHORT LAPD_MAX_I_FRAME = 260;

// TEI-management frames.
inline constexpr USHORT TEI_FRAME_LENGTH = 8;
inline constexpr UCHAR TEI_ENTITY = 0x0F;
inline constexpr UCHAR TEI_IDENTITY_REQUEST = 1;
inline constexpr UCHAR TEI_IDENTITY_ASSIGNED = 2;
inline constexpr UCHAR TEI_IDENTITY_DENIED = 3;
inline constexpr UCHAR TEI_CHECK_REQUEST = 4;
inline constexpr UCHAR TEI_CHECK_RESPONSE = 5;
inline constexpr UCHAR TEI_IDENTITY_REMOVE = 6;
inline constexpr UCHAR TEI_IDENTITY_VERIFY = 7;
inline constexpr UCHAR TEI_AI_GROUP = 0xFF;

// Receive status bits that make a frame worthless.
inline constexpr USHORT LAPD_RX_FAULTS = 0x04 | 0x08 | 0x10;
inline constexpr USHORT LAPD_RX_CUT = 0x02;

// The C/R bit of a frame this side sends: the user side marks its commands
// with 0, the network side with 1.
constexpr bool LapdCrBit(bool command, bool networkSide) { return command == networkSide; }

// Each writes the header into `header` (room for 12 octets) and returns its
// length.
USHORT LapdBuildU(UCHAR* header, USHORT sapi, USHORT tei, bool cr, UCHAR modifier, USHORT pf);
USHORT LapdBuildS(UCHAR* header, USHORT sapi, USHORT tei, bool cr, UCHAR control, USHORT nr, USHORT pf);
USHORT LapdBuildI(UCHAR* header, USHORT sapi, USHORT tei, bool cr, USHORT ns, USHORT nr, USHORT p);
// A UI command to SAPI 63 / TEI 127 from the user side.
USHORT LapdBuildTei(UCHAR* header, UCHAR type, USHORT ri, UCHAR ai);

enum class LapdFrameKind {
  Discarded,      // bad status or address bits: as if never received
  TeiManagement,  // SAPI 63, TEI 127: for TEI management
  UnitData,       // a UI command with information
  Ignored,        // XID, a UI frame without information or not a command
  Event,          // `event` for the link machine
};

struct LapdReceived {
  LapdFrameKind kind;
  USHORT event;   // for I and S frames without the N(R) check bits
  bool checkNr;   // the event takes EV_NR_VALID or EV_NR_ERROR
  bool command;
  USHORT sapi;
  USHORT tei;
  USHORT pf;
  USHORT ns;
  USHORT nr;
};

// `octets` holds `length` octets; `networkSide` inverts the meaning of C/R.
LapdReceived LapdClassifyFrame(const UCHAR* octets, USHORT length, USHORT status, bool networkSide);

enum class TeiFrameKind {
  Ignored,
  LinkEvent,  // malformed: `event` goes to the link machine
  Message,
};

struct TeiReceived {
  TeiFrameKind kind;
  USHORT event;
  UCHAR type;
  USHORT ri;  // octets 5-6, low octet first
  UCHAR aiOctet;
};

// A frame already known to be for SAPI 63 / TEI 127.
TeiReceived TeiClassifyFrame(const UCHAR* octets, USHORT length, bool networkSide);
