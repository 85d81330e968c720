/*
 * Turns the fields of a link record and a frame into header octets, and turns received octets back
 * into a LapbReceivedFrame. The link record is only read here, so a result depends on nothing but
 * the arguments. The three writers start with WriteAddress and put the control field behind it;
 * LapbClassifyFrame checks in the reverse direction, address first, then control field, then
 * length. Both directions share X75Address, LapbAddressLength and Modulo128, so a change of layout
 * in one of these moves what is sent and what is accepted together.
 */
#include "lapb_frame_codec.h"

#include "lapb_events.h"

namespace {

// X.75: commands carry the peer's address. The originator sends commands
// with address B and takes them with address A; the other side the reverse.
UCHAR X75Address(const LapbLinkRecord& link, bool command) {
  // The comparison gives B for an originator's command and for the other side's response, and A
  // for the two remaining cases.
  const bool addressB = command == (link.originator != 0);
  return addressB ? link.addressB : link.addressA;
}

USHORT WriteAddress(const LapbLinkRecord& link, UCHAR* out, bool command) {
  if (!LapbIsV120(link)) {
    out[0] = X75Address(link, command);
    return 1;
  }
  // The C/R bit is set on responses and clear on commands: with a first octet of 28, a command
  // starts with 28 and a response with 2A.
  out[0] = static_cast<UCHAR>(link.v120Octet1 | (command ? 0 : V120_CR));
  out[1] = link.v120Octet2;
  return 2;
}

bool Modulo128(const LapbLinkRecord& link) { return link.modulus == 128; }

// The index is the offset LapbSFrameEvent adds to its base event, so the order RR, RNR, REJ must
// match the enum; 3 means no valid S code.
USHORT SCodeIndex(UCHAR code) {
  switch (code) {
    case LAPB_RR:
      return 0;
    case LAPB_RNR:
      return 1;
    case LAPB_REJ:
      return 2;
    default:
      return 3;
  }
}

// The event of a U frame, 0 when its code or form is not taken.
USHORT UFrameEvent(const LapbLinkRecord& link, UCHAR code, bool command, bool pf) {
  switch (code) {
    case LAPB_DM:
      // The final bit is kept apart because the link machine gives up a set-up only on a DM that
      // answers its poll.
      return command ? 0 : (pf ? LAPB_EV_DM_FINAL : LAPB_EV_DM);
    case LAPB_SABM:
      return command && !Modulo128(link) ? LAPB_EV_SABM : 0;
    case LAPB_SABME:
      return command && Modulo128(link) ? LAPB_EV_SABM : 0;
    case LAPB_DISC:
      return command ? LAPB_EV_DISC : 0;
    case LAPB_UA:
      // A UA without F is dropped; SABM, SABME and DISC leave the link machine with P = 1, so
      // their answer has F = 1.
      return !command && pf ? LAPB_EV_UA : 0;
    case LAPB_FRMR:
      return LAPB_EV_FRMR;
    case LAPB_XID:
      if (!pf) return 0;
      return command ? LAPB_EV_XID_COMMAND : LAPB_EV_XID_RESPONSE;
    default:
      return 0;
  }
}

}  // namespace

USHORT LapbAddressLength(const LapbLinkRecord& link) { return LapbIsV120(link) ? 2 : 1; }

USHORT LapbWriteUHeader(const LapbLinkRecord& link, UCHAR* out, UCHAR code, bool command, USHORT pf) {
  const USHORT at = WriteAddress(link, out, command);
  out[at] = static_cast<UCHAR>(code | (pf != 0 ? LAPB_PF : 0));
  return static_cast<USHORT>(at + 1);
}

USHORT LapbWriteSHeader(const LapbLinkRecord& link, UCHAR* out, UCHAR code, bool command, USHORT pf, USHORT nr) {
  const USHORT at = WriteAddress(link, out, command);
  if (!Modulo128(link)) {
    // N(R) takes bits 5 to 7: RR with N(R) 5 and F = 1 gives 01 | A0 | 10 = B1.
    out[at] = static_cast<UCHAR>(code | ((nr & 7) << 5) | (pf != 0 ? LAPB_PF : 0));
    return static_cast<USHORT>(at + 1);
  }
  out[at] = code;
  // In modulus 128 N(R) and P/F move to a second octet: N(R) 100 with F = 1 gives C8 | 1 = C9.
  out[at + 1] = static_cast<UCHAR>(((nr & 0x7F) << 1) | (pf != 0 ? 1 : 0));
  return static_cast<USHORT>(at + 2);
}

void LapbRewriteNr(const LapbLinkRecord& link, UCHAR* header, USHORT ns, USHORT nr) {
  const USHORT at = LapbAddressLength(link);
  if (!Modulo128(link)) {
    // The whole octet is replaced, so N(S) must be passed again unchanged, and P is left at 0.
    // N(S) 3 with N(R) 6 gives 06 | C0 = C6.
    header[at] = static_cast<UCHAR>(((ns & 7) << 1) | ((nr & 7) << 5));
    return;
  }
  header[at] = static_cast<UCHAR>((ns & 0x7F) << 1);
  header[at + 1] = static_cast<UCHAR>((nr & 0x7F) << 1);
}

USHORT LapbWriteIHeader(const LapbLinkRecord& link, UCHAR* out, USHORT ns, USHORT nr, USHORT dataFlags) {
  // I frames are commands.
  USHORT at = WriteAddress(link, out, true);
  // Sharing this with later rewriting keeps a fresh header and a renumbered one alike.
  LapbRewriteNr(link, out, ns, nr);
  at = static_cast<USHORT>(at + (Modulo128(link) ? 2 : 1));
  if (LapbIsV120(link)) {
    out[at++] = static_cast<UCHAR>(V120_HEADER | ((dataFlags & DATA_B3_FLAG_BREAK) != 0 ? V120_BREAK : 0));
  }
  return at;
}

LapbReceivedFrame LapbClassifyFrame(const LapbLinkRecord& link, const UCHAR* octets, USHORT length,
                                    bool xidAccepted) {
  LapbReceivedFrame frame{};
  frame.kind = LapbFrameKind::Ignored;
  if (length < 2) {
    return frame;
  }
  // The low bit of the first octet marks the end of the address. An X.75 frame starting with 02
  // therefore claims two address octets and is ignored.
  const USHORT addressLength = (octets[0] & 1) != 0 ? 1 : 2;
  if (addressLength != LapbAddressLength(link)) {
    return frame;
  }
  if (LapbIsV120(link)) {
    // A V.120 frame of two octets has no control field; the length test keeps the read of
    // octets[2] below inside the frame.
    if ((octets[0] & ~V120_CR) != link.v120Octet1 || octets[1] != link.v120Octet2 || length < 3) {
      return frame;
    }
    frame.command = (octets[0] & V120_CR) == 0;
  } else {
    if (octets[0] != link.addressA && octets[0] != link.addressB) {
      return frame;
    }
    // Commands from the peer carry the address this side's commands do not.
    frame.command = octets[0] != X75Address(link, true);
  }
  const UCHAR control = octets[addressLength];
  const bool modulo128 = Modulo128(link);
  const bool secondOctet = length > addressLength + 1;
  // A missing second control octet reads as 0, so a cut modulus 128 frame shows N(R) 0 and P/F 0;
  // lengthOk is what tells it from a real one.
  const UCHAR control2 = secondOctet ? octets[addressLength + 1] : 0;

  if ((control & 3) == 3) {
    frame.pf = (control & LAPB_PF) != 0 ? 1 : 0;
    const auto code = static_cast<UCHAR>(control & ~LAPB_PF);
    frame.event = UFrameEvent(link, code, frame.command, frame.pf != 0);
    // Fields such as event may already be filled when the frame is ignored, so kind has to be
    // looked at first.
    if (frame.event == 0 || (code == LAPB_XID && !xidAccepted)) {
      return frame;
    }
    frame.kind = LapbFrameKind::U;
    frame.setsLastP = code == LAPB_SABM || code == LAPB_SABME || code == LAPB_DISC;
    frame.infoOffset = static_cast<USHORT>(addressLength + 1);
    USHORT expected = frame.infoOffset;
    // A FRMR has a fixed information field, 3 octets in modulus 8 and 5 in modulus 128. A wrong
    // length keeps kind U and only clears lengthOk.
    if (code == LAPB_FRMR) expected = static_cast<USHORT>(expected + (modulo128 ? 5 : 3));
    frame.lengthOk = code == LAPB_XID || length == expected;
    return frame;
  }

  if ((control & 1) == 1) {
    frame.code = static_cast<UCHAR>(control & 0x0F);
    if (SCodeIndex(frame.code) > 2) {
      return frame;
    }
    frame.kind = LapbFrameKind::S;
    if (!modulo128) {
      frame.pf = (control & LAPB_PF) != 0 ? 1 : 0;
      frame.nr = static_cast<USHORT>(control >> 5);
      frame.lengthOk = length == addressLength + 1;
    } else {
      frame.pf = control2 & 1;
      frame.nr = static_cast<USHORT>(control2 >> 1);
      frame.lengthOk = length == addressLength + 2;
    }
    frame.event = LapbSFrameEvent(SCodeIndex(frame.code), frame.command, frame.pf != 0);
    return frame;
  }

  frame.kind = LapbFrameKind::I;
  USHORT header = static_cast<USHORT>(addressLength + (modulo128 ? 2 : 1));
  if (!modulo128) {
    frame.ns = static_cast<USHORT>((control >> 1) & 7);
    frame.nr = static_cast<USHORT>(control >> 5);
    frame.pf = (control & LAPB_PF) != 0 ? 1 : 0;
  } else {
    frame.ns = static_cast<USHORT>(control >> 1);
    frame.nr = static_cast<USHORT>(control2 >> 1);
    frame.pf = control2 & 1;
  }
  if (LapbIsV120(link)) {
    if (length > header) {
      const UCHAR v120 = octets[header];
      if ((v120 & 0x0C) != 0) frame.dataFlags |= V120_FLAG_ERROR;
      if ((v120 & V120_BREAK) != 0) frame.dataFlags |= DATA_B3_FLAG_BREAK;
    }
    // The V.120 header is counted even when absent, so that 28 3F 42 on modulus 8 gives an offset
    // of 4 against a length of 3 and lengthOk false.
    ++header;
  }
  frame.infoOffset = header;
  frame.lengthOk = length >= header;
  return frame;
}
