// The security layer's records: one per B channel, holding the call's
// exchange context, its own heap, the frames awaiting confirmation, the
// requests deferred during a control exchange and the channel's time-out.
#pragma once

#include "driver_line_settings.h"
#include "entity_message.h"
#include "sec_access.h"
#include "sec_frame.h"
#include "sec_station_keys.h"

struct BufferDescriptor;

inline constexpr USHORT SEC_CHANNEL_HEAP = 16896;
inline constexpr ULONG SEC_QUEUE_ENTRIES = 8;

// Key status values.
inline constexpr ULONG SEC_KEYS_UNUSABLE = 0;
inline constexpr ULONG SEC_KEYS_ACTIVATED = 1;
inline constexpr ULONG SEC_KEYS_DATA_REQUESTED = 2;
inline constexpr ULONG SEC_KEYS_RELEASED = 3;

// Modes of a call.
inline constexpr ULONG SEC_MODE_NONE = 0;
inline constexpr ULONG SEC_MODE_ESTABLISHING = 1;
inline constexpr ULONG SEC_MODE_REFUSED = 2;
inline constexpr ULONG SEC_MODE_EXCHANGE = 3;

// States of the exchange machine.
enum SecState : ULONG {
  SEC_IDLE = 0,
  SEC_AWAIT_HELLO = 1,
  SEC_AWAIT_ANSWER = 2,
  SEC_AWAIT_RESPONSE = 3,
  SEC_TAKING_SETTINGS = 4,
  SEC_AWAIT_KEY_TRANSFER = 5,
  SEC_SECURED = 6,
  SEC_AWAIT_CONTROL_ANSWER = 7,
  SEC_INITIATOR_AWAIT_READY = 8,
  SEC_RESPONDER_AWAIT_READY = 9,
  SEC_STATES = 10,
};

// Error codes carried by an abort frame.
inline constexpr USHORT SEC_ERROR_UNEXPECTED = 1;
inline constexpr USHORT SEC_ERROR_AUTHENTICATION = 2;
inline constexpr USHORT SEC_ERROR_NOT_TAKING_PART = 3;
inline constexpr USHORT SEC_ERROR_SESSION_KEY = 4;
inline constexpr USHORT SEC_ERROR_CONTROL_ECHO = 5;
inline constexpr USHORT SEC_ERROR_SIGNATURE = 6;
inline constexpr USHORT SEC_ERROR_ACCESS = 7;

struct SecurityContext {
  SecurityParams own;
  SecurityParams peer;
  SecSecretKey ownSecretKey;
  SecAccessList accessList;
  SecFrameBuilder builder;
  BufferDescriptor* received;  // the frame being parsed
  ULONG event;
  ULONG state;
  SecSessionKey sessionKey;
  UCHAR peerCertificate[SEC_MAX_CERTIFICATE];
  USHORT signatureCountdown;
  USHORT keyChangeCountdown;
  UCHAR padCount;
  UCHAR signatureCountdownEnabled;
  UCHAR keyChangeCountdownEnabled;
  UCHAR sessionKeyValid;
  UCHAR initiator;
  UCHAR peerAuthenticationFailed;
  UCHAR accessRefused;
  UCHAR signatureCheckFailed;
  UCHAR errorRaisedHere;
  UCHAR controlPending;
  UCHAR securityOn;
  UCHAR fallbackAllowed;
  UCHAR peerAnnounced;
  ULONG mode;
  USHORT channel;
};

// A frame sent down and not yet confirmed: a protocol frame of this layer,
// or user data, whose cipher text (when this layer made one) is freed and
// whose own data is given back at the confirmation.
struct SecSentFrame {
  UCHAR protocolFrame;
  UCHAR* cipherText;
  UCHAR* userData;
  USHORT userLength;
};

struct SecDeferredEntry {
  USHORT primitive;
  ULONG_PTR parameter;
};

struct SecurityChannel {
  ULONG keyStatus;
  // From the pool while the stack exists: the plain text handed up travels
  // as a 32-bit address in DATA_B3_IND.
  void* heap;
  SecSentFrame sent[SEC_QUEUE_ENTRIES];
  UCHAR sentCount;
  // Own frames waiting for room among the unconfirmed ones.
  SendBlock* waiting[SEC_QUEUE_ENTRIES];
  UCHAR waitingCount;
  UCHAR frameInProgress;
  USHORT timerId;
  UCHAR timeoutArmed;
  ULONG timerGeneration;  // a time-out of an earlier start is stale
  UCHAR settingsLoaded;
  ULONG droppedDataFrames;
  NcciRecord* connection;
  USHORT primitive;
  ULONG_PTR parameter;
  UCHAR deferredCount;
  SecDeferredEntry deferred[SEC_QUEUE_ENTRIES];
  // A responder's upper layer hears of the connection before it accepts
  // it; the peer's data that arrives meanwhile waits here until then.
  UCHAR awaitingAcceptance;
  UCHAR heldCount;
  BufferDescriptor* held[SEC_QUEUE_ENTRIES];
  SecStationKeys keys;
  SecurityContext context;
  UCHAR buildArea[SEC_BUILD_AREA];
};

// What the layer needs of the stack around it; the driver fills it with the
// message kernel's calls, tests with their own.
struct SecStackAccess {
  bool (*post)(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data);
  // An entity timer that posts SEC_TIMEOUT with `generation` to entity 20.
  USHORT (*timerStart)(ULONG milliseconds, NcciRecord* connection, ULONG_PTR generation);
  void (*timerStop)(USHORT id, NcciRecord* connection);
  const DriverLineSettings* (*settingsOf)(NcciRecord* connection);
  const char* (*serialTextOf)(NcciRecord* connection);
};

extern SecStackAccess secStack;

// The entity's private primitive of its time-out.
inline constexpr USHORT SEC_TIMEOUT = 30;

SecurityChannel& SecChannel(USHORT channel);

// The machine's work on the stack, done by the entity.
void SecPostUp(SecurityChannel& channel, USHORT primitive, ULONG_PTR parameter);
// BL_ESTABLISH_CONF or BL_ESTABLISH_IND up; after the indication the
// peer's data is held until the entity above accepts the connection.
void SecIndicateEstablished(SecurityChannel& channel, USHORT primitive);
void SecPostDown(SecurityChannel& channel, USHORT primitive, ULONG_PTR parameter);
// Sends the frame in the build area; one not built whole is not sent.
void SecSendFrame(SecurityChannel& channel);
void SecTimerStart(SecurityChannel& channel, USHORT seconds);
void SecTimerStop(SecurityChannel& channel);
void* SecHeapAlloc(SecurityChannel& channel, USHORT size);
// A data request the layer cannot take goes back up with an OS-resource
// info in its confirmation: it is never dropped unanswered.
void SecRefuseData(SecurityChannel& channel, ULONG_PTR block);
// Own parameters of the exchange from the settings.
void SecCopySettings(SecurityChannel& channel);

// The exchange machine: runs the rows for the event, gives the follow-up.
ULONG SecStateMachine(SecurityChannel& channel, ULONG event);
// Follow-up 4 and 9.
void SecEndAfterError(SecurityChannel& channel);
ULONG SecOwnControl(SecurityChannel& channel);
// Whether a received data frame can be read: its header and pad count, and
// whole cipher blocks when the peer enciphers.
bool SecDataFrameReadable(const SecurityContext& context, USHORT length);
