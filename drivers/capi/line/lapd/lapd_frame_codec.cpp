/*
 * Builds the headers of outgoing LAPD frames and sorts received octets into events and kinds. A
 * received frame goes through LapdClassifyFrame, which drops damaged ones and splits the rest by
 * the low bits of the control octet into I, S and U frames. Frames for TEI management are only
 * marked there; their content is read by a second call, TeiClassifyFrame, which relies on the
 * checks of the first. No state is kept between calls, so sequence numbers are extracted here but
 * not judged.
 */
#include "lapd_frame_codec.h"

#include "lapd_codes.h"

namespace {

// The low bit of each address octet tells whether it is the last: clear in the first, set in the
// second. SAPI 16, TEI 100 and C/R 0 give 40 C9.
void WriteAddress(UCHAR* header, USHORT sapi, USHORT tei, bool cr) {
  header[0] = static_cast<UCHAR>((sapi << 2) | (cr ? 0x02 : 0x00));
  header[1] = static_cast<UCHAR>((tei << 1) | 0x01);
}

// Reduces any nonzero value to 1, so that it cannot spill into the N(R) bits above it.
UCHAR PfBit(USHORT pf) { return pf != 0 ? 1 : 0; }

struct UnnumberedType {
  UCHAR modifier;
  bool command;  // expected as a command of the peer
  // The event depends on P/F for UA and DM. SABME and DISC have the same event in both columns,
  // and their P bit is found in `pf`.
  USHORT eventF0;
  USHORT eventF1;
  // Of the whole frame, address and control included.
  USHORT length;
};

constexpr UnnumberedType kUnnumbered[] = {
    {LAPD_DM, false, EV_DM_F0, EV_DM_F1, 3},
    {LAPD_DISC, true, EV_DISC, EV_DISC, 3},
    {LAPD_UA, false, EV_UA_F0, EV_UA_F1, 3},
    {LAPD_SABME, true, EV_SABME, EV_SABME, 3},
    // The modulo-128 FRMR of 8 octets is refused as a wrong length: the
    // link re-establishes either way.
    {LAPD_FRMR, false, EV_FRMR, EV_FRMR, 6},
};

// Works on a copy of the result so far, so the address, command flag and P/F already read are
// kept.
LapdReceived Event(LapdReceived received, USHORT event) {
  received.kind = LapdFrameKind::Event;
  received.event = event;
  return received;
}

LapdReceived ClassifyIFrame(LapdReceived received, const UCHAR* octets, USHORT length, USHORT status) {
  // A frame cut by layer 1 counts as too long even if the octets that remain are within the limit.
  // This test precedes the others, so it also wins over a wrong C/R bit.
  if ((status & LAPD_RX_CUT) != 0 || length > LAPD_MAX_I_FRAME) {
    return Event(received, EV_I_TOO_LONG);
  }
  if (length < 4) {
    return Event(received, EV_WRONG_LENGTH);
  }
  if (!received.command) {
    return Event(received, EV_UNDEFINED);
  }
  received.ns = octets[2] >> 1;
  received.nr = octets[3] >> 1;
  received.pf = octets[3] & 0x01;
  received.checkNr = true;
  return Event(received, EV_I_FRAME);
}

LapdReceived ClassifySFrame(LapdReceived received, const UCHAR* octets, USHORT length) {
  if (length != 4) {
    return Event(received, EV_WRONG_LENGTH);
  }
  USHORT event = 0;
  // The whole octet is compared, so a control such as 0x0D, or one with further bits set, is
  // undefined.
  switch (octets[2]) {
    case LAPD_RR: event = EV_RR; break;
    case LAPD_RNR: event = EV_RNR; break;
    case LAPD_REJ: event = EV_REJ; break;
    default: return Event(received, EV_UNDEFINED);
  }
  received.nr = octets[3] >> 1;
  received.pf = octets[3] & 0x01;
  received.checkNr = true;
  // An RR command with P=1 becomes 0x1C00 | 0x20 | 0x40 = 0x1C60.
  event |= received.pf != 0 ? EV_PF1 : EV_PF0;
  event |= received.command ? EV_COMMAND : EV_RESPONSE;
  return Event(received, event);
}

LapdReceived ClassifyUFrame(LapdReceived received, const UCHAR* octets, USHORT length) {
  received.pf = (octets[2] & LAPD_PF) != 0 ? 1 : 0;
  // P/F is masked out before the lookup: 0x7F gives modifier 0x6F, SABME, with pf 1.
  const UCHAR modifier = octets[2] & static_cast<UCHAR>(~LAPD_PF);
  if (modifier == LAPD_UI) {
    received.kind = received.command && length > 3 ? LapdFrameKind::UnitData : LapdFrameKind::Ignored;
    return received;
  }
  if (modifier == LAPD_XID) {
    received.kind = LapdFrameKind::Ignored;
    return received;
  }
  for (const UnnumberedType& type : kUnnumbered) {
    if (type.modifier != modifier) {
      continue;
    }
    // Length is judged before direction, so a frame wrong in both raises EV_WRONG_LENGTH.
    if (length != type.length) {
      return Event(received, EV_WRONG_LENGTH);
    }
    if (received.command != type.command) {
      return Event(received, EV_UNDEFINED);
    }
    return Event(received, received.pf != 0 ? type.eventF1 : type.eventF0);
  }
  return Event(received, EV_UNDEFINED);
}

}  // namespace

USHORT LapdBuildU(UCHAR* header, USHORT sapi, USHORT tei, bool cr, UCHAR modifier, USHORT pf) {
  WriteAddress(header, sapi, tei, cr);
  header[2] = static_cast<UCHAR>(modifier | (pf != 0 ? LAPD_PF : 0));
  return 3;
}

USHORT LapdBuildS(UCHAR* header, USHORT sapi, USHORT tei, bool cr, UCHAR control, USHORT nr, USHORT pf) {
  WriteAddress(header, sapi, tei, cr);
  header[2] = control;
  // Masking wraps the number at 128. N(R)=5 with F=1 gives 0x0B.
  header[3] = static_cast<UCHAR>(((nr & 0x7F) << 1) | PfBit(pf));
  return 4;
}

USHORT LapdBuildI(UCHAR* header, USHORT sapi, USHORT tei, bool cr, USHORT ns, USHORT nr, USHORT p) {
  WriteAddress(header, sapi, tei, cr);
  header[2] = static_cast<UCHAR>((ns & 0x7F) << 1);
  header[3] = static_cast<UCHAR>(((nr & 0x7F) << 1) | PfBit(p));
  return 4;
}

// `ai` is written as it stands, so the caller supplies the complete octet, its low bit included.
USHORT LapdBuildTei(UCHAR* header, UCHAR type, USHORT ri, UCHAR ai) {
  WriteAddress(header, SAPI_MANAGEMENT, TEI_GROUP, false);
  header[2] = LAPD_UI;
  header[3] = TEI_ENTITY;
  header[4] = static_cast<UCHAR>(ri & 0xFF);
  header[5] = static_cast<UCHAR>(ri >> 8);
  header[6] = type;
  header[7] = ai;
  return TEI_FRAME_LENGTH;
}

LapdReceived LapdClassifyFrame(const UCHAR* octets, USHORT length, USHORT status, bool networkSide) {
  LapdReceived received{};
  received.kind = LapdFrameKind::Discarded;
  // The length test comes before the octets are read: two of address and one of control must be
  // there.
  if ((status & LAPD_RX_FAULTS) != 0 || length < 3 || (octets[0] & 0x01) != 0 || (octets[1] & 0x01) == 0) {
    return received;
  }
  received.sapi = octets[0] >> 2;
  received.tei = octets[1] >> 1;
  // Returns before C/R is evaluated, so `command` stays false here and TeiClassifyFrame works it
  // out itself.
  if (received.sapi == SAPI_MANAGEMENT && received.tei == TEI_GROUP) {
    received.kind = LapdFrameKind::TeiManagement;
    return received;
  }
  // The user side takes C/R 1 as a command, the network side C/R 0.
  received.command = ((octets[0] & 0x02) != 0) != networkSide;
  const UCHAR control = octets[2];
  if ((control & 0x01) == 0) {
    return ClassifyIFrame(received, octets, length, status);
  }
  if ((control & 0x03) == 0x01) {
    return ClassifySFrame(received, octets, length);
  }
  return ClassifyUFrame(received, octets, length);
}

// Reads octets 0 and 2 without a length test; the frame must have passed LapdClassifyFrame, which
// ensures at least 3.
TeiReceived TeiClassifyFrame(const UCHAR* octets, USHORT length, bool networkSide) {
  TeiReceived received{};
  received.kind = TeiFrameKind::Ignored;
  const bool command = ((octets[0] & 0x02) != 0) != networkSide;
  if (!command) {
    return received;
  }
  if (octets[2] != LAPD_UI) {
    received.kind = TeiFrameKind::LinkEvent;
    received.event = EV_UNDEFINED;
    return received;
  }
  // Another entity's message is ignored whatever its length; only one for TEI_ENTITY can be
  // reported as a wrong length.
  if (length < 4 || octets[3] != TEI_ENTITY) {
    return received;
  }
  if (length != TEI_FRAME_LENGTH) {
    received.kind = TeiFrameKind::LinkEvent;
    received.event = EV_WRONG_LENGTH;
    return received;
  }
  received.kind = TeiFrameKind::Message;
  // Octets 34 12 give Ri 0x1234.
  received.ri = static_cast<USHORT>(octets[4] | (octets[5] << 8));
  received.type = octets[6];
  received.aiOctet = octets[7];
  return received;
}
