// The frames of the security protocol, carried as I-frame information of
// the X.75 link: a two-octet header (frame type in bits 5 to 8, the pad
// count of a data frame in bits 0 to 2) and, in protocol frames, elements
// {u8 code, u16 length, body}. Numbers on the wire are big-endian.
#pragma once

#include "sec_params.h"

enum SecFrameType : UCHAR {
  SEC_DATA = 0,
  SEC_HELLO = 1,
  SEC_ANSWER = 2,
  SEC_KEY_TRANSFER = 3,
  SEC_RESPONSE = 4,
  SEC_ABORT = 5,
  SEC_CONTROL = 6,
  SEC_CONTROL_ANSWER = 7,
  SEC_READY = 8,
};

enum SecElementCode : UCHAR {
  SEC_ELEM_IDENTIFIER = 0,
  SEC_ELEM_REQUESTS = 1,
  SEC_ELEM_CIPHER = 2,
  SEC_ELEM_DIGEST = 3,
  SEC_ELEM_CERTIFICATE = 4,
  SEC_ELEM_TEXT = 5,
  SEC_ELEM_CHALLENGE = 6,
  SEC_ELEM_RESPONSE = 7,
  SEC_ELEM_SESSION_KEY = 8,
  SEC_ELEM_SIGNATURE = 9,
  SEC_ELEM_ERROR = 10,
  SEC_ELEM_CONTROL = 11,
};

// The events of the exchange state machine.
enum SecEvent : ULONG {
  SEC_EV_START_RESPONDER = 0,
  SEC_EV_START_INITIATOR = 1,
  SEC_EV_HELLO = 2,
  SEC_EV_SETTINGS_COPIED = 3,
  SEC_EV_ANSWER = 4,
  SEC_EV_KEY_TRANSFER = 5,
  SEC_EV_RESPONSE = 6,
  SEC_EV_READY = 7,
  SEC_EV_DATA_REQUEST = 8,
  SEC_EV_DATA_FRAME = 9,
  SEC_EV_OWN_CONTROL = 10,
  SEC_EV_CONTROL = 11,
  SEC_EV_CONTROL_ANSWER = 12,
  SEC_EV_OWN_ABORT = 13,
  SEC_EV_ABORT = 14,
  SEC_EV_FRAME_ERROR = 15,
  SEC_EV_TIMEOUT = 16,
  SEC_EVENTS = 17,
};

inline constexpr USHORT SEC_FRAME_HEADER = 2;
inline constexpr USHORT SEC_BUILD_AREA = 512;

// A frame under construction in a channel's build area. A frame that would
// not fit is marked overflowed and is never sent.
struct SecFrameBuilder {
  UCHAR* start;
  ULONG cursor;
  USHORT length;
  BOOLEAN overflow;
};

// Starts a protocol frame of the given type in `area` (SEC_BUILD_AREA octets).
void SecBeginFrame(SecFrameBuilder* builder, UCHAR* area, SecFrameType type);

// Element writers: each appends one element from the given parameters.
void SecWriteIdentifier(SecFrameBuilder* builder);
void SecWriteRequests(SecFrameBuilder* builder, const SecurityParams& params);
void SecWriteCipher(SecFrameBuilder* builder, const SecurityParams& params);
void SecWriteDigest(SecFrameBuilder* builder, const SecurityParams& params);
void SecWriteCertificate(SecFrameBuilder* builder, const SecCertificateRef& certificate);
void SecWriteText(SecFrameBuilder* builder, const SecurityParams& params);
// Elements 6, 7 and 9: a length octet and the octets.
void SecWriteOctetString(SecFrameBuilder* builder, SecElementCode code, const SecOctetString& octets);
void SecWriteSessionKey(SecFrameBuilder* builder, const SecSessionKeyTransfer& transfer);
void SecWriteError(SecFrameBuilder* builder, USHORT errorCode);
void SecWriteControl(SecFrameBuilder* builder, const SecControlBlock& control);

// What the receiver of a frame knows when it judges the elements found.
struct SecReceiver {
  const SecurityParams* own;
  SecurityParams* peer;
  UCHAR* peerCertificate;  // SEC_MAX_CERTIFICATE octets; element 4 lands here
  BOOLEAN initiator;
};

struct SecParsedFrame {
  ULONG event;
  UCHAR padCount;  // data frames only
};

// Parses one received frame into the peer parameters and gives the event of
// the state machine: the type's event when the frame and its elements are
// well formed and complete, else SEC_EV_FRAME_ERROR. Elements decoded before
// a failure stay stored. A frame shorter than its header is a frame error.
SecParsedFrame SecParseFrame(const SecReceiver& receiver, const UCHAR* frame, USHORT length);
