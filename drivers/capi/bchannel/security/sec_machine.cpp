// The exchange state machine of a secured call: 17 events x 10 states
// lead to rows of actions; an action that cannot finish its row takes the
// row's alternative.
#include <cstring>

#include "buffer_descriptor.h"
#include "sec_channel.h"
#include "sec_random.h"
#include "trace_error.h"

namespace {

// Limits the wait for the first frame of the peer: SecStartResponder allows this long for a hello,
// SecSendHello for the answer. The later steps get EXCHANGE_SECONDS.
constexpr USHORT FIRST_FRAME_SECONDS = 2;
constexpr USHORT EXCHANGE_SECONDS = 10;
// The states run from 0 to 9, so 10 cannot be mistaken for one of them.
constexpr ULONG STAY = 10;

using SecAction = ULONG (*)(SecurityChannel& channel);

// If action returns 0, the machine enters next and hands followUp to its caller. Otherwise both
// are ignored and the row numbered alternative runs in its place.
struct SecRow {
  ULONG followUp;
  ULONG next;
  SecAction action;
  ULONG alternative;
};

SecurityContext& Ctx(SecurityChannel& channel) { return channel.context; }

SecCertificateRef OwnCertificate(const SecurityContext& c) { return c.own.certificate; }

// A key that cannot be read is cleared, so that none from an earlier call stays in use. This has
// to run before SendIntroduction, which takes the length of the challenge from own.publicKey.
void TakePublicKeys(SecurityContext& c) {
  if (!SecCertificateGetKey(c.own.certificate, SEC_FIELD_HOLDER_KEY, &c.own.publicKey)) c.own.publicKey = {};
  if (!SecCertificateGetKey(c.peer.certificate, SEC_FIELD_HOLDER_KEY, &c.peer.publicKey)) c.peer.publicKey = {};
}

// Both directions share one session key, so it is needed as soon as either station enciphers.
bool EitherEnciphers(const SecurityContext& c) { return c.own.encrypt != 0 || c.peer.encrypt != 0; }

// Uses the same builder and buildArea as the other frames, so a frame that was begun but not yet
// sent is replaced by the abort frame.
void SendAbortFrame(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  SecBeginFrame(&c.builder, channel.buildArea, SEC_ABORT);
  SecWriteError(&c.builder, c.own.errorCode);
  SecSendFrame(channel);
}

// Raising an error: its code, an abort frame, and the row's alternative.
ULONG Raise(SecurityChannel& channel, USHORT error) {
  // Stored first, because SendAbortFrame takes the code it writes from the context.
  Ctx(channel).own.errorCode = error;
  SendAbortFrame(channel);
  return 1;
}

// Hello and answer: identifier, elements 1, 2, 3, 5, 4, and a new challenge
// when the own station asks for a response.
void SendIntroduction(SecurityChannel& channel, SecFrameType type) {
  SecurityContext& c = Ctx(channel);
  SecFrameBuilder* b = &c.builder;
  SecBeginFrame(b, channel.buildArea, type);
  SecWriteIdentifier(b);
  SecWriteRequests(b, c.own);
  SecWriteCipher(b, c.own);
  SecWriteDigest(b, c.own);
  SecWriteText(b, c.own);
  SecWriteCertificate(b, c.own.certificate);
  // The challenge is half as long as the own modulus, 32 octets for a key of 64. It stays in
  // own.challenge because CheckPeer later tests the peer's response against it.
  if (c.own.challengeRequest != 0) {
    SecMakeChallenge(&c.own.challenge, static_cast<UCHAR>(c.own.publicKey.length / 2));
    SecWriteOctetString(b, SEC_ELEM_CHALLENGE, c.own.challenge);
  }
  SecSendFrame(channel);
}

// If signing fails the response is emptied, so that one left from an earlier exchange is not sent
// in its place.
void SignPeerChallenge(SecurityContext& c) {
  if (!SecSignChallenge(c.ownSecretKey, c.own.publicKey, c.peer.challenge, &c.own.response)) c.own.response = {};
}

// The checks of the peer after its last exchange frame; 0, or 1 after
// raising an error.
ULONG CheckPeer(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  // Without abortOnAuthenticationFailure a failed check is only recorded and the access check
  // below still runs. A refused access raises an error in either case.
  if (c.own.challengeRequest != 0 &&
      SecVerifyPeer(c.peer.certificate, c.peer.response, c.own.challenge, OwnCertificate(c)) != 0) {
    c.peerAuthenticationFailed = 1;
    if (c.own.abortOnAuthenticationFailure != 0) return Raise(channel, SEC_ERROR_AUTHENTICATION);
  }
  if (c.own.accessCheck != 0) {
    if (SecCheckAccess(c.peer.certificate, OwnCertificate(c), c.accessList) != 0) {
      c.accessRefused = 1;
      return Raise(channel, SEC_ERROR_ACCESS);
    }
  } else {
    c.accessRefused = 0;
  }
  return 0;
}

// One key serves both directions, but each runs in the mode of the station that sends in it.
void StartCiphers(SecurityContext& c) {
  SecCipherStartEncipher(c.own.desMode, c.sessionKey.octets, &c.own.cipher);
  SecCipherStartDecipher(c.peer.desMode, c.sessionKey.octets, &c.peer.cipher);
}

// Both stations come through here before they enter SEC_SECURED, so that their countdowns, digests
// and ciphers start level with the first data frame.
void CompleteExchange(SecurityContext& c) {
  c.keyChangeCountdown = c.own.keyChangeInterval;
  c.signatureCountdown = c.own.signatureInterval;
  c.keyChangeCountdownEnabled = 1;
  c.signatureCountdownEnabled = 1;
  SecDigestStart(&c.own.digest, &c.own.publicKey, c.own.hashMode);
  SecDigestStart(&c.peer.digest, &c.peer.publicKey, c.peer.hashMode);
  StartCiphers(c);
}

// The frame carries no elements. The timer then limits the wait for the peer's own ready frame,
// and SecStopTimeout ends it.
void SendReady(SecurityChannel& channel) {
  SecBeginFrame(&Ctx(channel).builder, channel.buildArea, SEC_READY);
  SecSendFrame(channel);
  SecTimerStart(channel, EXCHANGE_SECONDS);
}

// SecTakeSessionKey reports success as 0, SecMakeSessionKey as nonzero; the two wrappers turn both
// into true for success.
bool TakeSessionKey(SecurityContext& c) {
  return SecTakeSessionKey(c.ownSecretKey, c.peer.publicKey, c.peer.sessionKeyTransfer, &c.sessionKey) == 0;
}

bool MakeSessionKey(SecurityContext& c) {
  return SecMakeSessionKey(c.ownSecretKey, c.peer.publicKey, &c.sessionKey, &c.own.sessionKeyTransfer) != FALSE;
}

// Sender and receiver of a control frame both end a key change here, since the ciphers at the two
// ends must restart with the same key. Digests and the signature countdown run on untouched.
void NewKeyInForce(SecurityContext& c) {
  c.sessionKeyValid = 1;
  c.keyChangeCountdown = c.own.keyChangeInterval;
  StartCiphers(c);
}

void ApplyCountdownControl(UCHAR control, UCHAR* enabled) {
  if (control == 0) *enabled = 1;
  if (control == 1) *enabled = 0;
}

// The switches of a control block that change a station's flags.
void ApplySwitches(const SecControlBlock& control, SecurityParams* params) {
  // The switch is 0 or 1 but the flag is 0 or 8, so 1 is stored as 8. The sign flag takes the
  // value of its switch unchanged.
  if (control.encryptSwitch != SEC_CONTROL_KEEP) params->encrypt = control.encryptSwitch != 0 ? 8 : 0;
  if (control.signSwitch != SEC_CONTROL_KEEP) params->sign = control.signSwitch;
}

// --- actions ---------------------------------------------------------------

ULONG Nothing(SecurityChannel&) { return 0; }

// Returns 1 so that R0 passes on to R10, where SecExchangeEnd closes the exchange.
ULONG SecFail1(SecurityChannel& channel) {
  SecTimerStop(channel);
  Ctx(channel).own.errorCode = SEC_ERROR_UNEXPECTED;
  if (Ctx(channel).mode == SEC_MODE_EXCHANGE) SendAbortFrame(channel);
  return 1;
}

// Sends no abort frame. SecEndAfterError recognises this code and may let the call go on without
// security.
ULONG SecFail3(SecurityChannel& channel) {
  SecTimerStop(channel);
  Ctx(channel).own.errorCode = SEC_ERROR_NOT_TAKING_PART;
  return 1;
}

ULONG SecSendHello(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  // Set before the early return, because SecEndAfterError uses it to choose between confirming and
  // indicating the connection.
  c.initiator = 1;
  if (c.peerAnnounced == 0) return 1;
  TakePublicKeys(c);
  SendIntroduction(channel, SEC_HELLO);
  SecTimerStart(channel, FIRST_FRAME_SECONDS);
  return 0;
}

ULONG SecHelloReceived(SecurityChannel& channel) {
  SecTimerStop(channel);
  Ctx(channel).initiator = 0;
  return 0;
}

ULONG SecSendKeyTransfer(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  SecTimerStop(channel);
  // Taken again after SecSendHello, because the peer's certificate travels in its answer and its
  // key is needed for the session key.
  TakePublicKeys(c);
  SecFrameBuilder* b = &c.builder;
  SecBeginFrame(b, channel.buildArea, SEC_KEY_TRANSFER);
  if (c.peer.challengeRequest != 0) {
    SignPeerChallenge(c);
    SecWriteOctetString(b, SEC_ELEM_RESPONSE, c.own.response);
  }
  if (EitherEnciphers(c)) {
    if (!MakeSessionKey(c)) return Raise(channel, SEC_ERROR_SESSION_KEY);
    SecWriteSessionKey(b, c.own.sessionKeyTransfer);
    c.sessionKeyValid = 1;
  }
  // If the peer asked for no response and neither station enciphers, only the header is there and
  // nothing is sent.
  if (b->length > SEC_FRAME_HEADER) SecSendFrame(channel);
  // With no own challenge there is no response to wait for, so R4 passes straight on to R5, which
  // completes the exchange within the same event.
  if (c.own.challengeRequest == 0) return 1;
  SecTimerStart(channel, EXCHANGE_SECONDS);
  return 0;
}

ULONG SecInitiatorComplete(SecurityChannel& channel) {
  SecTimerStop(channel);
  // A session key that could not be made has raised its error already.
  if (EitherEnciphers(Ctx(channel)) && Ctx(channel).sessionKeyValid == 0) return 1;
  if (CheckPeer(channel) != 0) return 1;
  CompleteExchange(Ctx(channel));
  SendReady(channel);
  return 0;
}

ULONG SecSendAnswer(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  TakePublicKeys(c);
  SendIntroduction(channel, SEC_ANSWER);
  // Signed now but sent only by SecResponderComplete, once the initiator's frame has arrived.
  if (c.peer.challengeRequest != 0) SignPeerChallenge(c);
  // Mirrors the test in SecSendKeyTransfer: without a session key or a challenge of ours the
  // initiator sends no key transfer, so R8 follows at once. If the two tests disagreed, this side
  // would wait until its timer ran out.
  if (!EitherEnciphers(c) && c.own.challengeRequest == 0) return 1;
  SecTimerStart(channel, EXCHANGE_SECONDS);
  return 0;
}

ULONG SecResponderComplete(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  SecTimerStop(channel);
  // Goes out before the peer is checked, because the initiator stays in SEC_AWAIT_RESPONSE until
  // it arrives.
  if (c.peer.challengeRequest != 0) {
    SecBeginFrame(&c.builder, channel.buildArea, SEC_RESPONSE);
    SecWriteOctetString(&c.builder, SEC_ELEM_RESPONSE, c.own.response);
    SecSendFrame(channel);
  }
  if (CheckPeer(channel) != 0) return 1;
  // The transferred key is opened only after CheckPeer has accepted the peer.
  if (EitherEnciphers(c)) {
    if (!TakeSessionKey(c)) return Raise(channel, SEC_ERROR_SESSION_KEY);
    c.sessionKeyValid = 1;
  }
  CompleteExchange(c);
  SendReady(channel);
  return 0;
}

ULONG SecSendAbort(SecurityChannel& channel) {
  SecTimerStop(channel);
  SendAbortFrame(channel);
  return 0;
}

ULONG SecExchangeEnd(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  SecTimerStop(channel);
  channel.keyStatus = SEC_KEYS_RELEASED;
  // The event stays the one that started the chain of rows, so only an abort from the peer gives
  // 0; a time-out or a failed action counts as raised here.
  c.errorRaisedHere = c.event != SEC_EV_ABORT ? 1 : 0;
  c.sessionKeyValid = 0;
  return 0;
}

ULONG SecSendControl(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  SecControlBlock& request = c.own.control;
  SecTimerStop(channel);
  ApplyCountdownControl(request.keyChangeControl, &c.keyChangeCountdownEnabled);
  ApplyCountdownControl(request.signatureControl, &c.signatureCountdownEnabled);
  // Enciphering cannot start without a session key, so switching it on for the first time also
  // asks for a new key.
  if (request.encryptSwitch == 1 && c.sessionKeyValid == 0) request.newKey = 1;
  const bool encryptUnchanged =
      request.encryptSwitch == SEC_CONTROL_KEEP || request.encryptSwitch == (c.own.encrypt != 0 ? 1 : 0);
  const bool signUnchanged = request.signSwitch == SEC_CONTROL_KEEP || request.signSwitch == c.own.sign;
  // The countdown controls have already taken effect above and concern this station only, so they
  // need no frame. With nothing else to change, returning 1 leads R11 to R12 as if the peer had
  // answered.
  if (encryptUnchanged && signUnchanged && request.newKey == 0 && request.digestReset == 0 &&
      request.signatureAttached == 0) {
    c.peer.control = request;  // its own answer
    return 1;
  }
  SecFrameBuilder* b = &c.builder;
  SecBeginFrame(b, channel.buildArea, SEC_CONTROL);
  SecWriteControl(b, request);
  // Only the initiator makes session keys. A responder that wants a new one sends the request
  // without it and takes the key from the answer.
  if (request.newKey != 0 && c.initiator != 0) {
    if (!MakeSessionKey(c)) return Raise(channel, SEC_ERROR_SESSION_KEY);
    SecWriteSessionKey(b, c.own.sessionKeyTransfer);
  }
  if (request.signatureAttached != 0) {
    if (!SecSignDigest(c.ownSecretKey, c.own.publicKey, &c.own.digest, &c.own.signature)) c.own.signature = {};
    SecWriteOctetString(b, SEC_ELEM_SIGNATURE, c.own.signature);
    c.signatureCountdown = c.own.signatureInterval;
  }
  SecSendFrame(channel);
  SecTimerStart(channel, EXCHANGE_SECONDS);
  return 0;
}

ULONG SecControlAnswered(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  const SecControlBlock& request = c.own.control;
  const SecControlBlock& answer = c.peer.control;
  SecTimerStop(channel);
  // The answer must repeat these five fields. The two countdown controls are left out, as they act
  // only on the station that asked.
  if (answer.encryptSwitch != request.encryptSwitch || answer.newKey != request.newKey ||
      answer.signSwitch != request.signSwitch || answer.digestReset != request.digestReset ||
      answer.signatureAttached != request.signatureAttached) {
    return Raise(channel, SEC_ERROR_CONTROL_ECHO);
  }
  // The own switches change only now, when the answer shows that the peer has taken them over.
  ApplySwitches(request, &c.own);
  if (request.digestReset != 0) SecDigestStart(&c.own.digest, &c.own.publicKey, c.own.hashMode);
  if (request.newKey != 0) {
    if (c.initiator == 0 && !TakeSessionKey(c)) return Raise(channel, SEC_ERROR_SESSION_KEY);
    NewKeyInForce(c);
  }
  return 0;
}

ULONG SecControlReceived(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  const SecControlBlock& request = c.peer.control;
  ApplySwitches(request, &c.peer);
  if (request.newKey != 0 && c.initiator == 0 && !TakeSessionKey(c)) return Raise(channel, SEC_ERROR_SESSION_KEY);
  // Checked before the digest is reset below, because the signature covers the data received up to
  // this frame.
  if (request.signatureAttached != 0 && SecVerifySignature(c.peer.publicKey, c.peer.signature, &c.peer.digest) != 0) {
    c.signatureCheckFailed = 1;
    if (c.own.abortOnSignatureFailure != 0) return Raise(channel, SEC_ERROR_SIGNATURE);
  }
  if (request.digestReset != 0) SecDigestStart(&c.peer.digest, &c.peer.publicKey, c.peer.hashMode);
  SecFrameBuilder* b = &c.builder;
  SecBeginFrame(b, channel.buildArea, SEC_CONTROL_ANSWER);
  // The request is returned unchanged, since SecControlAnswered raises an error on a difference in
  // the switches, newKey, digestReset or signatureAttached.
  SecWriteControl(b, request);
  if (request.newKey != 0 && c.initiator != 0) {
    if (!MakeSessionKey(c)) return Raise(channel, SEC_ERROR_SESSION_KEY);
    SecWriteSessionKey(b, c.own.sessionKeyTransfer);
  }
  SecSendFrame(channel);
  // Comes after the answer has been sent, which carries the new key if this station is the
  // initiator.
  if (request.newKey != 0) NewKeyInForce(c);
  return 0;
}

// Counts a countdown down; true when it reaches 0 (it is then reloaded).
bool CountDown(UCHAR enabled, USHORT* countdown, USHORT interval) {
  // With an interval of 3 the calls count 2, 1, 0 and the third returns true, setting the
  // countdown to 3 again. A countdown of 0 stays at 0 and is never due, so an interval of 0 turns
  // it off.
  if (enabled == 0 || *countdown == 0 || --*countdown != 0) return false;
  *countdown = interval;
  return true;
}

ULONG SecSendData(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  auto* block = reinterpret_cast<SendBlock*>(channel.parameter);
  // Keeps the caller's data pointer and length, because the block is pointed at the enciphered
  // copy further down.
  SecSentFrame sent{0, nullptr, block->data, block->length};
  UCHAR padCount = 0;
  if (c.own.encrypt != 0) {
    padCount = SecPadCount(block->length, c.own.cipher);
    // Allocated before the digest, cipher or countdowns move, so that a refused block leaves them
    // as they were. A block of 21 octets with 3 of padding needs 24.
    sent.cipherText = static_cast<UCHAR*>(SecHeapAlloc(channel, static_cast<USHORT>(block->length + padCount)));
    if (sent.cipherText == nullptr) {
      SecRefuseData(channel, channel.parameter);
      return 0;
    }
  }
  bool signatureDue = false;
  if (c.own.sign != 0) {
    // The digest runs over the plain data, so it must come before block->data is exchanged for the
    // cipher text. SecReceiveData likewise updates its digest after deciphering.
    SecDigestUpdate(block->data, block->length, &c.own.digest);
    signatureDue = CountDown(c.signatureCountdownEnabled, &c.signatureCountdown, c.own.signatureInterval);
  }
  bool keyChangeDue = false;
  if (sent.cipherText != nullptr) {
    SecEncipher(block->data, block->length, sent.cipherText, &c.own.cipher);
    block->data = sent.cipherText;
    block->length = static_cast<USHORT>(block->length + padCount);
    keyChangeDue = CountDown(c.keyChangeCountdownEnabled, &c.keyChangeCountdown, c.own.keyChangeInterval);
  }
  // The header goes into room in front of the existing one, so the block must arrive with
  // SEC_FRAME_HEADER octets free there. Its second octet tells the receiver how much padding to
  // drop.
  block->header -= SEC_FRAME_HEADER;
  block->headerLength = static_cast<USHORT>(block->headerLength + SEC_FRAME_HEADER);
  block->header[0] = 0;
  block->header[1] = padCount;
  channel.sent[channel.sentCount++] = sent;
  SecPostDown(channel, BL_DATA_REQ, channel.parameter);
  if (!signatureDue && !keyChangeDue) return 0;
  SecControlBlock& request = c.own.control;
  // Prepares the request that SecSendControl sends from R14 when 1 is returned. A signature comes
  // with a digest reset, so that the next one covers only the data after it.
  request.encryptSwitch = SEC_CONTROL_KEEP;
  request.signSwitch = SEC_CONTROL_KEEP;
  request.newKey = keyChangeDue ? 1 : 0;
  request.signatureAttached = signatureDue ? 1 : 0;
  request.digestReset = signatureDue ? 1 : 0;
  return 1;
}

ULONG SecReceiveData(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  BufferDescriptor* frame = c.received;
  channel.keyStatus = SEC_KEYS_DATA_REQUESTED;
  const UCHAR* cipherText = frame->current + SEC_FRAME_HEADER;
  const USHORT length = static_cast<USHORT>(frame->length - SEC_FRAME_HEADER);
  if (c.peer.encrypt != 0) {
    // Of 24 octets received with a padCount of 3, 21 are passed up.
    const USHORT plainLength = static_cast<USHORT>(length - c.padCount);
    UCHAR* plain = plainLength != 0 ? static_cast<UCHAR*>(SecHeapAlloc(channel, plainLength)) : nullptr;
    if (plainLength != 0 && plain == nullptr) {
      ++channel.droppedDataFrames;
      return 0;  // not passed up: the buffer goes back below
    }
    if (plain != nullptr) SecDecipher(cipherText, plainLength, plain, &c.peer.cipher);
    // From here the descriptor refers to the deciphered copy on the channel's heap. For a frame of
    // padding alone it holds a null pointer and length 0, which the length test before the digest
    // update guards against.
    frame->current = plain;
    frame->length = plainLength;
  } else {
    frame->current += SEC_FRAME_HEADER;
    frame->length = length;
  }
  if (c.peer.sign != 0 && frame->length != 0) SecDigestUpdate(frame->current, frame->length, &c.peer.digest);
  channel.frameInProgress = 0;
  return 0;
}

ULONG SecStopTimeout(SecurityChannel& channel) {
  SecTimerStop(channel);
  return 0;
}

ULONG SecStartResponder(SecurityChannel& channel) {
  if (Ctx(channel).peerAnnounced == 0) return 1;
  SecTimerStart(channel, FIRST_FRAME_SECONDS);
  return 0;
}

// These names index ROWS, so both must keep the same order.
enum : ULONG { R0, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12, R13, R14, R15, R16, R17, R18, R19 };

// Following the alternatives from any row ends at R1 or R10, whose actions return 0. A new row
// must keep to this, or the loop in SecStateMachine would not end.
constexpr SecRow ROWS[] = {
    /* R0  */ {0, SEC_IDLE, SecFail1, R10},
    /* R1  */ {0, STAY, Nothing, R1},
    /* R2  */ {0, SEC_IDLE, SecFail3, R10},
    /* R3  */ {0, SEC_AWAIT_ANSWER, SecSendHello, R2},
    /* R4  */ {0, SEC_AWAIT_RESPONSE, SecSendKeyTransfer, R5},
    /* R5  */ {0, SEC_INITIATOR_AWAIT_READY, SecInitiatorComplete, R10},
    /* R6  */ {2, SEC_TAKING_SETTINGS, SecHelloReceived, R1},
    /* R7  */ {0, SEC_AWAIT_KEY_TRANSFER, SecSendAnswer, R8},
    /* R8  */ {0, SEC_RESPONDER_AWAIT_READY, SecResponderComplete, R10},
    /* R9  */ {0, SEC_IDLE, SecSendAbort, R1},
    /* R10 */ {4, SEC_IDLE, SecExchangeEnd, R1},
    /* R11 */ {0, SEC_AWAIT_CONTROL_ANSWER, SecSendControl, R12},
    /* R12 */ {9, SEC_SECURED, SecControlAnswered, R10},
    /* R13 */ {10, STAY, SecControlReceived, R10},
    /* R14 */ {11, SEC_AWAIT_CONTROL_ANSWER, SecSendControl, R1},
    /* R15 */ {0, STAY, SecSendData, R14},
    /* R16 */ {13, STAY, SecReceiveData, R1},
    /* R17 */ {1, SEC_SECURED, SecStopTimeout, R1},
    /* R18 */ {3, SEC_SECURED, SecStopTimeout, R1},
    /* R19 */ {0, SEC_AWAIT_HELLO, SecStartResponder, R2},
};

// Row by event and state.
constexpr UCHAR TRANSITIONS[SEC_EVENTS][SEC_STATES] = {
    /* 0  */ {R19, R1, R1, R1, R1, R1, R1, R1, R1, R1},
    /* 1  */ {R3, R1, R1, R1, R1, R1, R1, R1, R1, R1},
    /* 2  */ {R1, R6, R2, R0, R0, R0, R0, R0, R0, R0},
    /* 3  */ {R1, R1, R1, R1, R7, R1, R0, R0, R1, R1},
    /* 4  */ {R1, R2, R4, R0, R0, R0, R0, R0, R0, R0},
    /* 5  */ {R1, R2, R2, R0, R0, R8, R0, R0, R0, R0},
    /* 6  */ {R1, R2, R2, R5, R0, R0, R0, R0, R0, R0},
    /* 7  */ {R1, R2, R2, R0, R0, R0, R0, R0, R17, R18},
    /* 8  */ {R1, R1, R1, R1, R1, R1, R15, R0, R1, R1},
    /* 9  */ {R1, R2, R2, R1, R1, R1, R16, R16, R0, R0},
    /* 10 */ {R1, R1, R1, R1, R1, R1, R11, R1, R1, R1},
    /* 11 */ {R1, R2, R2, R1, R1, R1, R13, R13, R0, R0},
    /* 12 */ {R1, R2, R2, R1, R1, R1, R1, R12, R0, R0},
    /* 13 */ {R1, R9, R9, R9, R9, R9, R9, R9, R9, R9},
    /* 14 */ {R1, R10, R10, R10, R10, R10, R10, R10, R10, R10},
    /* 15 */ {R1, R2, R2, R0, R0, R0, R0, R0, R0, R0},
    /* 16 */ {R1, R2, R2, R0, R0, R0, R1, R0, R0, R0},
};

}  // namespace

ULONG SecStateMachine(SecurityChannel& channel, ULONG event) {
  SecurityContext& c = Ctx(channel);
  c.event = event;
  if (event >= SEC_EVENTS || c.state >= SEC_STATES) return 0;
  // For example, an initiator whose peer announced nothing goes from R3 to R2 to R10: it ends in
  // SEC_IDLE and the caller gets 4. What the abandoned actions did, such as storing the error
  // code, remains.
  const SecRow* row = &ROWS[TRANSITIONS[event][c.state]];
  while (row->action(channel) != 0) row = &ROWS[row->alternative];
  if (row->next != STAY) c.state = row->next;
  c.controlPending = c.state == SEC_AWAIT_CONTROL_ANSWER ? 1 : 0;
  return row->followUp;
}

// Relies on errorRaisedHere, so it has to come after SecExchangeEnd. An error reported by the peer
// does not release the connection here.
void SecEndAfterError(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  const USHORT code = c.errorRaisedHere != 0 ? c.own.errorCode : c.peer.errorCode;
  if (code == SEC_ERROR_NOT_TAKING_PART && c.fallbackAllowed != 0) {
    TraceError("SecurityEntity: the peer does not take part; the call goes on unsecured");
    channel.keyStatus = SEC_KEYS_RELEASED;
    c.securityOn = 0;
    SecIndicateEstablished(channel, c.initiator != 0 ? BL_ESTABLISH_CONF : BL_ESTABLISH_IND);
    return;
  }
  if (c.mode == SEC_MODE_EXCHANGE && c.errorRaisedHere != 0) {
    SecPostDown(channel, BL_RELEASE_REQ, 0);
    c.mode = SEC_MODE_REFUSED;
  }
}

ULONG SecOwnControl(SecurityChannel& channel) {
  SecurityContext& c = Ctx(channel);
  if (c.own.control.signatureAttached == 0 || c.signatureCountdownEnabled != 0) return 0;
  // Enables the signature countdown again and leaves the rest alone. SecSendControl then finds
  // nothing to send and answers itself, so no frame goes out.
  c.own.control = {SEC_CONTROL_KEEP, 0, SEC_CONTROL_KEEP, SEC_CONTROL_KEEP, 0, 0, 0};
  return SecStateMachine(channel, SEC_EV_OWN_CONTROL);
}

// Must hold before SecReceiveData runs, which subtracts the header and padCount without testing
// them. With blocks of 8, cipher text of 16 octets passes and 12 does not; a block size of 0 or 1
// skips the division.
bool SecDataFrameReadable(const SecurityContext& c, USHORT length) {
  if (length < SEC_FRAME_HEADER) return false;
  if (c.peer.encrypt == 0) return true;
  const USHORT cipherLength = static_cast<USHORT>(length - SEC_FRAME_HEADER);
  if (cipherLength < c.padCount) return false;
  return c.peer.cipher.blockSize <= 1 || cipherLength % c.peer.cipher.blockSize == 0;
}
