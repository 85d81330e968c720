/*
 * Turns security parameters into the octets of protocol frames, and received octets back into peer
 * parameters plus one event for the state machine. When sending, SecBeginFrame has to come first;
 * each writer then lays out an element body in a local array and hands it to Append, which alone
 * advances the builder. When receiving, SecParseFrame takes the type from the header, checks the
 * identifier of hellos and answers, runs the other elements through a table of decoders and
 * compares the codes found with those RequiredElements asks for. Both directions list the fields
 * by hand, so a writer and its decoder must change together.
 */
#include "sec_frame.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

constexpr UCHAR IDENTIFIER_TEXT[] = {'S', 'A', 'S', ' ', '2', '8', '0', '9', '9', '2'};
constexpr USHORT PROTOCOL_VERSION = 1;
// One length octet, ten text octets and two version octets make 13, the 00 0D in the element's
// length field.
constexpr USHORT IDENTIFIER_BODY = 1 + sizeof IDENTIFIER_TEXT + 2;
constexpr USHORT ELEMENT_HEAD = 3;

// Element codes end at 11, so a set of them fits in 16 bits; code 6 gives 0x40.
USHORT Bit(ULONG code) { return static_cast<USHORT>(1U << code); }

// --- writing ---------------------------------------------------------------

// Appends one element; a frame that would pass its build area is marked
// overflowed and keeps what it had.
void Append(SecFrameBuilder* builder, SecElementCode code, const UCHAR* body, USHORT length) {
  // The sum is wider than 16 bits and cannot wrap, and a frame of exactly SEC_BUILD_AREA octets
  // still fits. The flag is sticky: once it is set, smaller elements are refused too, so no frame
  // goes on after a gap.
  if (builder->overflow || builder->length + ELEMENT_HEAD + length > SEC_BUILD_AREA) {
    builder->overflow = TRUE;
    return;
  }
  // The check above uses length but the write uses cursor. Both start at the header size and grow
  // by the same amount; the bound holds only while they stay equal.
  UCHAR* out = builder->start + builder->cursor;
  out[0] = code;
  out[1] = static_cast<UCHAR>(length >> 8);
  out[2] = static_cast<UCHAR>(length);
  if (length != 0) std::memcpy(out + ELEMENT_HEAD, body, length);
  builder->cursor += ELEMENT_HEAD + length;
  builder->length = static_cast<USHORT>(builder->length + ELEMENT_HEAD + length);
}

// --- reading ---------------------------------------------------------------

// Reads within [at, end); every read checks the octets left first.
struct Reader {
  const UCHAR* at;
  const UCHAR* end;

  ULONG Left() const { return static_cast<ULONG>(end - at); }
  bool Octet(UCHAR* value) {
    if (Left() < 1) return false;
    *value = *at++;
    return true;
  }
  bool Word(USHORT* value) {
    // High octet first: 01 91 gives 0x0191, or 401. A failed read changes neither the position nor
    // the value.
    if (Left() < 2) return false;
    *value = static_cast<USHORT>(at[0] << 8 | at[1]);
    at += 2;
    return true;
  }
  bool Octets(UCHAR* out, ULONG count) {
    if (Left() < count) return false;
    if (count != 0) std::memcpy(out, at, count);
    at += count;
    return true;
  }
  // A length octet no larger than `limit`, then that many octets.
  bool Counted(UCHAR* length, UCHAR* out, ULONG limit) {
    UCHAR count = 0;
    // The limit is tested before the copy because the caller's array holds no more than that. The
    // length is stored last, so a failure leaves both outputs as they were.
    if (!Octet(&count) || count > limit || !Octets(out, count)) return false;
    *length = count;
    return true;
  }
  bool OctetString(SecOctetString* string) {
    return Counted(&string->length, string->octets, SEC_MAX_NUMBER_OCTETS);
  }
};

using ElementDecoder = bool (*)(Reader& body, const SecReceiver& receiver);

bool DecodeRequests(Reader& body, const SecReceiver& r) {
  SecurityParams& peer = *r.peer;
  // The chain reads in wire order and stops at the first missing octet; fields read before that
  // stay stored.
  return body.Octet(&peer.challengeRequest) && body.Octet(&peer.accessCheck) &&
         body.Octet(&peer.abortOnAuthenticationFailure);
}

bool DecodeCipher(Reader& body, const SecReceiver& r) {
  SecurityParams& peer = *r.peer;
  return body.Octet(&peer.desMode) && body.Octet(&peer.encrypt) && body.Word(&peer.keyChangeInterval);
}

bool DecodeDigest(Reader& body, const SecReceiver& r) {
  SecurityParams& peer = *r.peer;
  UCHAR interval = 0;
  if (!body.Octet(&peer.hashMode) || !body.Octet(&peer.sign) || !body.Octet(&interval)) return false;
  // The wire gives this interval one octet while the parameter is wider, hence the local.
  peer.signatureInterval = interval;
  return body.Octet(&peer.abortOnSignatureFailure);
}

bool DecodeCertificate(Reader& body, const SecReceiver& r) {
  USHORT length = 0;
  // The length must be checked before the copy, since peerCertificate has room for
  // SEC_MAX_CERTIFICATE octets.
  if (!body.Word(&length) || length > SEC_MAX_CERTIFICATE || !body.Octets(r.peerCertificate, length)) return false;
  // The peer parameters point into the receiver's buffer, so it must live as long as they are
  // used, and a later certificate overwrites the same octets.
  r.peer->certificate = {length, r.peerCertificate};
  return true;
}

bool DecodeText(Reader& body, const SecReceiver& r) {
  return body.Counted(&r.peer->textLength, r.peer->text, SEC_MAX_TEXT);
}

bool DecodeChallenge(Reader& body, const SecReceiver& r) { return body.OctetString(&r.peer->challenge); }
bool DecodeResponse(Reader& body, const SecReceiver& r) { return body.OctetString(&r.peer->response); }
bool DecodeSignature(Reader& body, const SecReceiver& r) { return body.OctetString(&r.peer->signature); }

bool DecodeSessionKey(Reader& body, const SecReceiver& r) {
  SecSessionKeyTransfer& transfer = r.peer->sessionKeyTransfer;
  // Two counted strings back to back: the body 01 11 01 22 gives cipher 11 and signature 22.
  return body.OctetString(&transfer.cipher) && body.OctetString(&transfer.signature);
}

bool DecodeError(Reader& body, const SecReceiver& r) { return body.Word(&r.peer->errorCode); }

// New key comes before digest reset on the wire.
bool DecodeControl(Reader& body, const SecReceiver& r) {
  SecControlBlock& c = r.peer->control;
  return body.Octet(&c.keyChangeControl) && body.Octet(&c.signatureControl) && body.Octet(&c.encryptSwitch) &&
         body.Octet(&c.signSwitch) && body.Octet(&c.newKey) && body.Octet(&c.digestReset) &&
         body.Octet(&c.signatureAttached);
}

// By element code; the identifier (0) is read only in its place in hellos
// and answers.
constexpr ElementDecoder ELEMENT_DECODERS[] = {
    nullptr,         DecodeRequests,  DecodeCipher,     DecodeDigest,    DecodeCertificate, DecodeText,
    DecodeChallenge, DecodeResponse,  DecodeSessionKey, DecodeSignature, DecodeError,       DecodeControl,
};

// The element loop: the set of codes found, or false. Each body must use
// exactly its length field; the decoder never reads past it.
bool ParseElements(Reader& frame, const SecReceiver& receiver, USHORT* found) {
  *found = 0;
  while (frame.Left() != 0) {
    UCHAR code = 0;
    USHORT length = 0;
    // The length is compared with what is left after the three head octets, which keeps the body's
    // end inside the frame.
    if (!frame.Octet(&code) || !frame.Word(&length) || length > frame.Left()) return false;
    // This has to precede the table lookup: entry 0 is null and codes from 12 up have no entry.
    if (code == SEC_ELEM_IDENTIFIER || code >= std::size(ELEMENT_DECODERS)) return false;
    Reader body{frame.at, frame.at + length};
    // Octets left over mean the length field was too large for the element, just as a failed
    // decoder means it was too small or a value was over its limit.
    if (!ELEMENT_DECODERS[code](body, receiver) || body.Left() != 0) return false;
    // The decoder moved only its own Reader, so the frame is advanced here. Elements may come in
    // any order; a repeated one overwrites the earlier values and sets the same bit.
    frame.at += length;
    *found = static_cast<USHORT>(*found | Bit(code));
  }
  return true;
}

// The identifier element: "SAS 280992" and a version, which is not judged.
bool CheckIdentifier(Reader& frame) {
  UCHAR code = 0xFF;
  USHORT length = 0;
  UCHAR textLength = 0;
  UCHAR text[sizeof IDENTIFIER_TEXT];
  USHORT version = 0;
  // No body Reader bounds these reads, so the length must be exactly 13 for the next element to
  // start where this one ends. The text is compared only after it has been filled.
  return frame.Octet(&code) && code == SEC_ELEM_IDENTIFIER && frame.Word(&length) &&
         length == IDENTIFIER_BODY && frame.Octet(&textLength) && textLength == sizeof IDENTIFIER_TEXT &&
         frame.Octets(text, sizeof text) && std::memcmp(text, IDENTIFIER_TEXT, sizeof text) == 0 &&
         frame.Word(&version);
}

// Call this after ParseElements: several cases depend on peer fields that the same frame has just
// delivered.
USHORT RequiredElements(SecFrameType type, const SecReceiver& r) {
  const SecurityParams& own = *r.own;
  const SecurityParams& peer = *r.peer;
  switch (type) {
    case SEC_HELLO:
    case SEC_ANSWER: {
      const USHORT base = Bit(SEC_ELEM_REQUESTS) | Bit(SEC_ELEM_CIPHER) | Bit(SEC_ELEM_DIGEST) |
                          Bit(SEC_ELEM_CERTIFICATE) | Bit(SEC_ELEM_TEXT);
      // Elements 1 to 5 give 0x3E; a peer that asks for a challenge response must send its
      // challenge too, which makes 0x7E.
      return static_cast<USHORT>(base | (peer.challengeRequest != 0 ? Bit(SEC_ELEM_CHALLENGE) : 0));
    }
    case SEC_KEY_TRANSFER:
      // The response is due if this side asked for one, and the key if either side enciphers. The
      // peer's encrypt flag comes from an earlier hello or answer, so the peer parameters must
      // persist between frames.
      return static_cast<USHORT>((own.challengeRequest != 0 ? Bit(SEC_ELEM_RESPONSE) : 0) |
                                 (own.encrypt != 0 || peer.encrypt != 0 ? Bit(SEC_ELEM_SESSION_KEY) : 0));
    case SEC_RESPONSE:
      return Bit(SEC_ELEM_RESPONSE);
    case SEC_ABORT:
      return Bit(SEC_ELEM_ERROR);
    case SEC_CONTROL:
      // A session key is expected only by the responder. With a new key the set is 0x900, with a
      // signature alone 0xA00.
      return static_cast<USHORT>(Bit(SEC_ELEM_CONTROL) |
                                 (peer.control.newKey != 0 && !r.initiator ? Bit(SEC_ELEM_SESSION_KEY) : 0) |
                                 (peer.control.signatureAttached != 0 ? Bit(SEC_ELEM_SIGNATURE) : 0));
    case SEC_CONTROL_ANSWER:
      // Here the own control block decides about the key, not the one in the answer, and a
      // signature is not accepted.
      return static_cast<USHORT>(Bit(SEC_ELEM_CONTROL) |
                                 (own.control.newKey != 0 && !r.initiator ? Bit(SEC_ELEM_SESSION_KEY) : 0));
    default:
      // SecParseFrame gets here only with SEC_READY, which must therefore carry no elements.
      return 0;
  }
}

// Indexed by frame type, because events are numbered differently: SEC_ABORT is 5 but its event is
// 14.
constexpr ULONG EVENT_OF_TYPE[] = {
    SEC_EV_DATA_FRAME, SEC_EV_HELLO,   SEC_EV_ANSWER,         SEC_EV_KEY_TRANSFER, SEC_EV_RESPONSE,
    SEC_EV_ABORT,      SEC_EV_CONTROL, SEC_EV_CONTROL_ANSWER, SEC_EV_READY,
};

}  // namespace

void SecBeginFrame(SecFrameBuilder* builder, UCHAR* area, SecFrameType type) {
  // Type 8 shifts to 0x100, so the type can reach into the high octet: 01 00.
  const USHORT header = static_cast<USHORT>(type << 5);
  area[0] = static_cast<UCHAR>(header >> 8);
  area[1] = static_cast<UCHAR>(header);
  *builder = {area, SEC_FRAME_HEADER, SEC_FRAME_HEADER, FALSE};
}

void SecWriteIdentifier(SecFrameBuilder* builder) {
  UCHAR body[IDENTIFIER_BODY];
  body[0] = sizeof IDENTIFIER_TEXT;
  std::memcpy(body + 1, IDENTIFIER_TEXT, sizeof IDENTIFIER_TEXT);
  body[IDENTIFIER_BODY - 2] = static_cast<UCHAR>(PROTOCOL_VERSION >> 8);
  body[IDENTIFIER_BODY - 1] = static_cast<UCHAR>(PROTOCOL_VERSION);
  Append(builder, SEC_ELEM_IDENTIFIER, body, IDENTIFIER_BODY);
}

void SecWriteRequests(SecFrameBuilder* builder, const SecurityParams& p) {
  const UCHAR body[] = {p.challengeRequest, p.accessCheck, p.abortOnAuthenticationFailure};
  Append(builder, SEC_ELEM_REQUESTS, body, sizeof body);
}

// Only the interval's low octet travels, behind a zero octet.
void SecWriteCipher(SecFrameBuilder* builder, const SecurityParams& p) {
  const UCHAR body[] = {p.desMode, p.encrypt, 0, static_cast<UCHAR>(p.keyChangeInterval)};
  Append(builder, SEC_ELEM_CIPHER, body, sizeof body);
}

void SecWriteDigest(SecFrameBuilder* builder, const SecurityParams& p) {
  const UCHAR body[] = {p.hashMode, p.sign, static_cast<UCHAR>(p.signatureInterval), p.abortOnSignatureFailure};
  Append(builder, SEC_ELEM_DIGEST, body, sizeof body);
}

void SecWriteCertificate(SecFrameBuilder* builder, const SecCertificateRef& certificate) {
  UCHAR body[2 + SEC_MAX_CERTIFICATE];
  const USHORT length = certificate.length;
  // A certificate over the limit is refused as a whole by marking the frame overflowed, whereas
  // text and octet strings are cut to their limits.
  if (length > SEC_MAX_CERTIFICATE) {
    builder->overflow = TRUE;
    return;
  }
  body[0] = static_cast<UCHAR>(length >> 8);
  body[1] = static_cast<UCHAR>(length);
  if (length != 0) std::memcpy(body + 2, certificate.octets, length);
  Append(builder, SEC_ELEM_CERTIFICATE, body, static_cast<USHORT>(2 + length));
}

void SecWriteText(SecFrameBuilder* builder, const SecurityParams& p) {
  UCHAR body[1 + SEC_MAX_TEXT];
  const UCHAR length = p.textLength > SEC_MAX_TEXT ? static_cast<UCHAR>(SEC_MAX_TEXT) : p.textLength;
  body[0] = length;
  std::memcpy(body + 1, p.text, length);
  Append(builder, SEC_ELEM_TEXT, body, static_cast<USHORT>(1 + length));
}

void SecWriteOctetString(SecFrameBuilder* builder, SecElementCode code, const SecOctetString& octets) {
  UCHAR body[1 + SEC_MAX_NUMBER_OCTETS];
  const UCHAR length = octets.length > SEC_MAX_NUMBER_OCTETS ? static_cast<UCHAR>(SEC_MAX_NUMBER_OCTETS) : octets.length;
  body[0] = length;
  std::memcpy(body + 1, octets.octets, length);
  Append(builder, code, body, static_cast<USHORT>(1 + length));
}

void SecWriteSessionKey(SecFrameBuilder* builder, const SecSessionKeyTransfer& transfer) {
  UCHAR body[2 + 2 * SEC_MAX_NUMBER_OCTETS];
  USHORT length = 0;
  // Cipher first, then signature, as DecodeSessionKey reads them. Cutting each part to its limit
  // keeps the sum within the body array.
  for (const SecOctetString* part : {&transfer.cipher, &transfer.signature}) {
    const UCHAR count = part->length > SEC_MAX_NUMBER_OCTETS ? static_cast<UCHAR>(SEC_MAX_NUMBER_OCTETS) : part->length;
    body[length++] = count;
    std::memcpy(body + length, part->octets, count);
    length = static_cast<USHORT>(length + count);
  }
  Append(builder, SEC_ELEM_SESSION_KEY, body, length);
}

void SecWriteError(SecFrameBuilder* builder, USHORT errorCode) {
  const UCHAR body[] = {static_cast<UCHAR>(errorCode >> 8), static_cast<UCHAR>(errorCode)};
  Append(builder, SEC_ELEM_ERROR, body, sizeof body);
}

void SecWriteControl(SecFrameBuilder* builder, const SecControlBlock& c) {
  const UCHAR body[] = {c.keyChangeControl, c.signatureControl, c.encryptSwitch,    c.signSwitch,
                        c.newKey,           c.digestReset,      c.signatureAttached};
  Append(builder, SEC_ELEM_CONTROL, body, sizeof body);
}

SecParsedFrame SecParseFrame(const SecReceiver& receiver, const UCHAR* frame, USHORT length) {
  Reader reader{frame, frame + length};
  USHORT header = 0;
  if (!reader.Word(&header)) return {SEC_EV_FRAME_ERROR, 0};
  // Only bits 5 to 8 count: 0x0118 gives 8, and its low bits are ignored.
  const ULONG type = (header >> 5) & 15;
  // Returns before the element loop, because what follows the header is data and must not be read
  // as elements.
  if (type == SEC_DATA) return {SEC_EV_DATA_FRAME, static_cast<UCHAR>(header & 7)};
  // Also keeps the type within EVENT_OF_TYPE.
  if (type > SEC_READY) return {SEC_EV_FRAME_ERROR, 0};
  if ((type == SEC_HELLO || type == SEC_ANSWER) && !CheckIdentifier(reader)) return {SEC_EV_FRAME_ERROR, 0};
  USHORT found = 0;
  if (!ParseElements(reader, receiver, &found)) return {SEC_EV_FRAME_ERROR, 0};
  // Equality works both ways: a missing element and one that is not called for are both frame
  // errors.
  if (found != RequiredElements(static_cast<SecFrameType>(type), receiver)) return {SEC_EV_FRAME_ERROR, 0};
  return {EVENT_OF_TYPE[type], 0};
}
