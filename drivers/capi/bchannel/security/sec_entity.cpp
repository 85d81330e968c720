/*
 * Stands between the link and the entity above and turns their primitives into events for the
 * exchange machine, whose follow-up codes are run here. SecurityEntity notes the connection,
 * primitive and parameter in the channel record, then Handle picks the step; with security off,
 * set-up and data pass through. Frames sent down while security is on are recorded in order and
 * settled in that order as confirmations arrive, and requests made during a control exchange wait
 * in a queue of their own. Activation must come first, because it prepares the heap, the keys and
 * the queues.
 */
#include "sec_entity.h"

#include <cstring>

#include "buffer_descriptor.h"
#include "capi_alloc.h"
#include "capi/capi_info.h"
#include "capi_params.h"
#include "heap.h"
#include "lapb_primitives.h"
#include "mfr_block.h"
#include "ncci_record.h"
#include "sec_channel.h"
#include "stack_binding.h"
#include "sync_wrappers.h"
#include "trace_error.h"

namespace {

constexpr ULONG SEC_LEVEL = 3;
constexpr UCHAR ANNOUNCEMENT[] = {0xF0, 0x00, 0x09, 0x00, 0x03, 'S', 'A', 'S', 0x01, 0x02, 0x00, 0x00};
constexpr UCHAR SAS_ID[3] = {'S', 'A', 'S'};

// Indexed by bChannel - 1. The records outlive a connection, so a heap kept at shutdown is found
// again by the next activation.
SecurityChannel channels[2];

const DriverLineSettings& Settings(const SecurityChannel& channel) { return *secStack.settingsOf(channel.connection); }

// Clears the exchange state of a call; keys, heap and queues lie outside the context and stay. The
// peer counts as announced until an XID primitive says otherwise.
void InitContext(SecurityChannel& channel, USHORT index) {
  std::memset(&channel.context, 0, sizeof channel.context);
  channel.context.channel = index;
  channel.context.peerAnnounced = 1;
}

// Runs at each set-up, because InitContext leaves both flags at 0; until then the layer passes
// data through.
void RefreshSettings(SecurityChannel& channel) {
  const UCHAR mask = Settings(channel).SASStateMask;
  channel.context.securityOn = (mask & SAS_LAYER_ON) != 0 ? 1 : 0;
  channel.context.fallbackAllowed = (mask & SAS_FALLBACK) != 0 ? 1 : 0;
}

void FreeParameter(ULONG_PTR parameter) { SyncHeapFree(reinterpret_cast<void*>(parameter)); }

// The plain text this layer made for an indication lies outside the
// descriptor's own buffer.
void DataResponse(SecurityChannel& channel, ULONG_PTR parameter) {
  auto* frame = reinterpret_cast<BufferDescriptor*>(parameter);
  // For a buffer of 100 octets at address 1000, a current pointer from 1000 to 1099 lies inside
  // and is left alone. One outside is plain text of this layer: it is freed, and current is turned
  // back to the buffer so that the layer below gets no pointer to freed memory.
  if (frame != nullptr && frame->current != nullptr &&
      (frame->current < frame->buffer || frame->current >= frame->buffer + frame->capacity)) {
    SyncHeapFree(frame->current);
    frame->current = frame->buffer;
  }
  SecPostDown(channel, BL_DATA_RESP, parameter);
}

// The entity above drops data before it has accepted the connection, so a
// responder holds it until then; the link's receive window bounds what can
// arrive.
void PassDataUp(SecurityChannel& channel, ULONG_PTR frame) {
  if (channel.awaitingAcceptance == 0) {
    SecPostUp(channel, BL_DATA_IND, frame);
  } else if (channel.heldCount < SEC_QUEUE_ENTRIES) {
    channel.held[channel.heldCount++] = reinterpret_cast<BufferDescriptor*>(frame);
  } else {
    ++channel.droppedDataFrames;
    TraceError("SecurityEntity: no room to hold data before the connection is accepted; dropped");
    // The dropped frame still goes back below, with its plain text freed, so that the link regains
    // its buffer.
    DataResponse(channel, frame);
  }
}

// The held data goes up once the connection is accepted, and back below
// when it is refused or ends first.
void EndAwaitingAcceptance(SecurityChannel& channel, bool accepted) {
  channel.awaitingAcceptance = 0;
  for (ULONG k = 0; k < channel.heldCount; ++k) {
    const auto frame = reinterpret_cast<ULONG_PTR>(channel.held[k]);
    if (accepted) {
      SecPostUp(channel, BL_DATA_IND, frame);
    } else {
      // Goes through DataResponse rather than straight down, so that plain text made for the frame
      // is freed too.
      DataResponse(channel, frame);
    }
  }
  channel.heldCount = 0;
}

bool Accepting(ULONG_PTR establishResponse) {
  // No parameter at all counts as acceptance, as does an info value of 0; another value refuses.
  // The null test has to come first.
  return establishResponse == 0 || reinterpret_cast<const InfoBlock*>(establishResponse)->value == 0;
}

// Loops because one follow-up can lead to another: code 2 copies the settings and runs the machine
// again, and code 9 goes on with what SecOwnControl returns. The other codes end the loop.
void RunFollowUp(SecurityChannel& channel, ULONG code) {
  while (code != 0) {
    switch (code) {
      case 1:
        SecIndicateEstablished(channel, BL_ESTABLISH_CONF);
        code = 0;
        break;
      case 3:
        SecIndicateEstablished(channel, BL_ESTABLISH_IND);
        code = 0;
        break;
      case 2:
        SecCopySettings(channel);
        code = SecStateMachine(channel, SEC_EV_SETTINGS_COPIED);
        break;
      case 4:
        SecEndAfterError(channel);
        code = 0;
        break;
      case 9:
        code = SecOwnControl(channel);
        break;
      // channel.parameter is still the frame being handled. A frameInProgress of 0 means that the
      // frame goes on upward; if it is still 1, DataIndication returns the frame below.
      case 13:
        // A frame that found no room for its plain text stays below.
        if (channel.frameInProgress == 0) PassDataUp(channel, channel.parameter);
        code = 0;
        break;
      default:
        code = 0;
        break;
    }
  }
}

// Runs an event and, while the layer is on, its follow-ups.
void RunEvent(SecurityChannel& channel, ULONG event) {
  const ULONG code = SecStateMachine(channel, event);
  // Tested after the machine has run, since an event can turn the layer off when the call falls
  // back; the follow-up is then dropped.
  if (channel.context.securityOn != 0) RunFollowUp(channel, code);
}

// A request that must wait for the end of a control exchange; a data
// request that finds the queue full is refused upward.
void Defer(SecurityChannel& channel, USHORT primitive, ULONG_PTR parameter) {
  // A data request carries a block its sender waits to get back, so a full queue must answer it; a
  // deferred release or reset carries no parameter and can be let go.
  if (channel.deferredCount < SEC_QUEUE_ENTRIES) {
    channel.deferred[channel.deferredCount++] = {primitive, parameter};
    return;
  }
  if (primitive == BL_DATA_REQ) {
    SecRefuseData(channel, parameter);
    return;
  }
  TraceError("SecurityEntity: deferred queue full; the abort frame of a release is not sent");
}

void ReleaseOrReset(SecurityChannel& channel, USHORT primitive, ULONG_PTR parameter) {
  SecurityContext& c = channel.context;
  if (c.controlPending != 0) {
    // Queued without the parameter, which goes down with the primitive below and must not have two
    // owners.
    Defer(channel, primitive, 0);
  } else if (c.securityOn != 0) {
    if (primitive == BL_RELEASE_REQ) channel.keyStatus = SEC_KEYS_RELEASED;
    // Runs before the request is posted, so that an abort frame gets ahead of the release or
    // reset.
    RunEvent(channel, SEC_EV_OWN_ABORT);
  }
  SecPostDown(channel, primitive, parameter);
}

void DataRequest(SecurityChannel& channel, ULONG_PTR parameter) {
  SecurityContext& c = channel.context;
  if (c.securityOn == 0) {
    // Leaves no record in sent, so DataConfirmation has nothing to settle for this block.
    SecPostDown(channel, BL_DATA_REQ, parameter);
    return;
  }
  channel.keyStatus = SEC_KEYS_DATA_REQUESTED;
  if (c.controlPending != 0) {
    Defer(channel, BL_DATA_REQ, parameter);
  } else if (channel.sentCount + channel.waitingCount >= SEC_QUEUE_ENTRIES) {
    // Unconfirmed and waiting frames count together: 5 sent and 3 waiting make 8, and the request
    // is refused. This keeps a record free for each frame already waiting.
    SecRefuseData(channel, parameter);
  } else {
    RunEvent(channel, SEC_EV_DATA_REQUEST);
  }
}

void HandleAgain(SecurityChannel& channel, const SecDeferredEntry& entry) {
  // RunEvent is given the event alone, so the request is put into the record as SecurityEntity
  // would have put it.
  channel.primitive = entry.primitive;
  channel.parameter = entry.parameter;
  if (entry.primitive == BL_DATA_REQ) {
    DataRequest(channel, entry.parameter);
  } else {
    ReleaseOrReset(channel, entry.primitive, entry.parameter);
  }
}

void ReplayQueue(SecurityChannel& channel) {
  ULONG taken = 0;
  // An entry can itself start a control exchange, so the flag is tested before each one. If the
  // second of 3 entries does so, 2 are taken, and the third moves to the front and waits.
  while (channel.context.controlPending == 0 && taken < channel.deferredCount) {
    HandleAgain(channel, channel.deferred[taken++]);
  }
  std::memmove(channel.deferred, channel.deferred + taken, (channel.deferredCount - taken) * sizeof(SecDeferredEntry));
  channel.deferredCount = static_cast<UCHAR>(channel.deferredCount - taken);
}

void DataIndication(SecurityChannel& channel, ULONG_PTR parameter) {
  SecurityContext& c = channel.context;
  auto* frame = reinterpret_cast<BufferDescriptor*>(parameter);
  c.received = frame;
  // Tells at the end who has the frame: while it is 1 the frame belongs to this layer and must be
  // returned below.
  channel.frameInProgress = 1;
  const SecReceiver receiver{&c.own, &c.peer, c.peerCertificate, c.initiator};
  const SecParsedFrame parsed = SecParseFrame(receiver, frame->current, frame->length);
  c.padCount = parsed.padCount;
  // Only in these two states is a data frame checked for readability here; in the others the
  // machine gets the event whatever the length.
  const bool readingData = c.state == SEC_SECURED || c.state == SEC_AWAIT_CONTROL_ANSWER;
  if (parsed.event == SEC_EV_DATA_FRAME && readingData && !SecDataFrameReadable(c, frame->length)) {
    ++channel.droppedDataFrames;
    TraceError("SecurityEntity: data frame shorter than its pad count or not whole cipher blocks; dropped");
  } else {
    RunEvent(channel, parsed.event);
  }
  // A frame that made the call fall back was the peer's first data.
  if (parsed.event == SEC_EV_FRAME_ERROR && c.securityOn == 0 && channel.frameInProgress != 0) {
    // Cleared before the hand-over, or the frame would also be returned below at the end, while
    // the entity above still uses it.
    channel.frameInProgress = 0;
    PassDataUp(channel, parameter);
  }
  if (channel.frameInProgress != 0) {
    SecPostDown(channel, BL_DATA_RESP, parameter);
    // A frame used up here may have ended a control exchange, so the deferred requests get their
    // turn.
    ReplayQueue(channel);
  }
}

void SendWaitingFrames(SecurityChannel& channel) {
  ULONG sent = 0;
  // With 6 frames unconfirmed and 3 waiting, 2 go down and fill the 8 records; the third moves to
  // the front of the list.
  while (sent < channel.waitingCount && channel.sentCount < SEC_QUEUE_ENTRIES) {
    // The 1 marks a protocol frame, whose confirmation ends in this layer. The record is made
    // before the frame is posted, so that it exists when the confirmation comes.
    channel.sent[channel.sentCount++] = {1, nullptr, nullptr, 0};
    SecPostDown(channel, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(channel.waiting[sent++]));
  }
  std::memmove(channel.waiting, channel.waiting + sent, (channel.waitingCount - sent) * sizeof(SendBlock*));
  channel.waitingCount = static_cast<UCHAR>(channel.waitingCount - sent);
}

// Confirmations come in the order the frames went down; each is settled by
// the record made when it was sent.
void DataConfirmation(SecurityChannel& channel, ULONG_PTR parameter) {
  if (channel.sentCount == 0) {
    SecPostUp(channel, BL_DATA_CONF, parameter);
    return;
  }
  // Copied out first, because the shift that follows overwrites entry 0.
  const SecSentFrame sent = channel.sent[0];
  std::memmove(channel.sent, channel.sent + 1, (channel.sentCount - 1) * sizeof(SecSentFrame));
  --channel.sentCount;
  auto* block = reinterpret_cast<SendBlock*>(parameter);
  if (sent.protocolFrame != 0) {
    // SecSendFrame took both from the channel heap, and the entity above knows nothing of them, so
    // no confirmation goes up.
    SyncHeapFree(block->data);
    SyncHeapFree(block);
  } else {
    if (sent.cipherText != nullptr) {
      SyncHeapFree(sent.cipherText);
      // The cipher text had taken the place of the user's data, so pointer and length are put back
      // before the owner sees the block again.
      block->data = sent.userData;
      block->length = sent.userLength;
    }
    SecPostUp(channel, BL_DATA_CONF, parameter);
  }
  // The settled record has made room, so a waiting frame can follow.
  SendWaitingFrames(channel);
}

void WriteAnnouncement(ULONG_PTR parameter) {
  auto* block = reinterpret_cast<SendBlock*>(parameter);
  // Needs 15 + 12 = 27 octets, the whole maker block; a shorter block goes on without an
  // announcement.
  if (block == nullptr || block->length < MFR_MAKER_ELEMENT_LENGTH + sizeof ANNOUNCEMENT) return;
  std::memcpy(block->data + MFR_MAKER_ELEMENT_LENGTH, ANNOUNCEMENT, sizeof ANNOUNCEMENT);
}

bool Announced(ULONG_PTR parameter) {
  const auto* information = reinterpret_cast<const BufferDescriptor*>(parameter);
  if (information == nullptr) return false;
  const UCHAR* element = FindByMakerId(information->current, information->length, SAS_ID);
  // The id alone does not count; the header in front of it must fit too. The length's high octet
  // is 0 and its low octet at least 9, which is what follows code and length in the 12-octet
  // announcement: 12 - 3 = 9.
  return element != nullptr && element[0] == 0xF0 && element[1] == 0x00 && element[2] >= 9 && element[3] == 0x00 &&
         element[4] == 0x03;
}

void Activate(SecurityChannel& channel, USHORT index) {
  channel.keyStatus = SEC_KEYS_ACTIVATED;
  channel.sentCount = 0;
  channel.waitingCount = 0;
  channel.deferredCount = 0;
  channel.awaitingAcceptance = 0;
  channel.heldCount = 0;
  // A heap kept by a shutdown with unconfirmed frames is used again; HeapInit then lays it out
  // anew.
  if (channel.heap == nullptr) channel.heap = CapiAlloc(SEC_CHANNEL_HEAP);
  if (channel.heap != nullptr) HeapInit(channel.heap, SEC_CHANNEL_HEAP, HEAP_NUMBER_BCH_POOL);
  channel.timeoutArmed = 0;
  channel.settingsLoaded = 1;
  // Without keys, as without a heap below, the status set at the top is lowered to unusable.
  // Handle then refuses secured connections, while calls with security off still pass.
  if (SecLoadKeys(Settings(channel), SecKeyEncryptionKey(), secStack.serialTextOf(channel.connection),
                  &channel.keys) == 0) {
    channel.keyStatus = SEC_KEYS_UNUSABLE;
  }
  if (channel.heap == nullptr) {
    TraceError("SecurityEntity: no pool for the channel heap; secured connections are refused");
    channel.keyStatus = SEC_KEYS_UNUSABLE;
  }
  InitContext(channel, index);
}

void Handle(SecurityChannel& channel, USHORT index, USHORT primitive, ULONG_PTR parameter) {
  SecurityContext& c = channel.context;
  switch (primitive) {
    case BL_ACTIVATE:
      Activate(channel, index);
      break;
    case BL_SHUTDOWN:
      // Held buffers go back with the connection's own; their plain texts
      // with the heap.
      channel.awaitingAcceptance = 0;
      channel.heldCount = 0;
      SecTimerStop(channel);
      channel.keyStatus = SEC_KEYS_RELEASED;
      // The link below shuts down after this layer and still reads the
      // frames it holds, which may lie in the heap: it is then kept until
      // the channel's next activation starts it afresh.
      if (channel.sentCount == 0) {
        CapiFree(channel.heap);
        channel.heap = nullptr;
      }
      break;
    case BL_ESTABLISH_REQ:
      RefreshSettings(channel);
      if (c.securityOn != 0) c.mode = SEC_MODE_ESTABLISHING;
      SecPostDown(channel, primitive, parameter);
      break;
    case BL_ESTABLISH_RESP:
      if (channel.awaitingAcceptance != 0) EndAwaitingAcceptance(channel, Accepting(parameter));
      // With security on, the link's indication was answered when it arrived, so this response
      // ends here.
      if (c.securityOn != 0) {
        FreeParameter(parameter);
      } else {
        SecPostDown(channel, primitive, parameter);
      }
      break;
    case BL_ESTABLISH_IND:
      RefreshSettings(channel);
      if (c.securityOn == 0) {
        SecPostUp(channel, BL_ESTABLISH_IND, 0);
      } else if (channel.keyStatus != SEC_KEYS_UNUSABLE) {
        c.mode = SEC_MODE_EXCHANGE;
        // The machine is started as responder before the link is accepted, so that it is ready for
        // the peer's first frame; the follow-up waits until the response has gone down.
        const ULONG code = SecStateMachine(channel, SEC_EV_START_RESPONDER);
        SecPostDown(channel, BL_ESTABLISH_RESP, 0);
        RunFollowUp(channel, code);
      } else {
        // The link's indication must be answered before it can be released. The mode remembers
        // that this layer, not the entity above, asked for the release.
        SecPostDown(channel, BL_ESTABLISH_RESP, 0);
        SecPostDown(channel, BL_RELEASE_REQ, 0);
        c.mode = SEC_MODE_REFUSED;
      }
      break;
    case BL_ESTABLISH_CONF:
      if (c.securityOn == 0) {
        SecPostUp(channel, BL_ESTABLISH_CONF, 0);
      } else if (channel.keyStatus != SEC_KEYS_UNUSABLE) {
        c.mode = SEC_MODE_EXCHANGE;
        SecCopySettings(channel);
        RunEvent(channel, SEC_EV_START_INITIATOR);
      } else {
        SecPostDown(channel, BL_RELEASE_REQ, 0);
        c.mode = SEC_MODE_REFUSED;
      }
      break;
    case BL_RELEASE_IND:
    case BL_RESET_IND:
      // The entity above never saw the held frames, so they go back below before it hears of the
      // end.
      EndAwaitingAcceptance(channel, false);
      SecPostUp(channel, primitive, parameter);
      InitContext(channel, index);
      break;
    case BL_RELEASE_CONF:
      EndAwaitingAcceptance(channel, false);
      // After a refusal the entity above asked for no release, so it gets an indication instead of
      // a confirmation. The mode has to be read before InitContext clears it.
      SecPostUp(channel, c.securityOn != 0 && c.mode == SEC_MODE_REFUSED ? BL_RELEASE_IND : BL_RELEASE_CONF,
                parameter);
      InitContext(channel, index);
      break;
    case BL_RELEASE_REQ:
    case BL_RESET_REQ:
      ReleaseOrReset(channel, primitive, parameter);
      break;
    case BL_DATA_IND:
      if (c.securityOn != 0) {
        DataIndication(channel, parameter);
      } else {
        PassDataUp(channel, parameter);
      }
      break;
    case BL_DATA_RESP:
      DataResponse(channel, parameter);
      break;
    case BL_DATA_REQ:
      DataRequest(channel, parameter);
      break;
    case BL_DATA_CONF:
      DataConfirmation(channel, parameter);
      break;
    case BL_XID_ESTABLISH_REQ:
      // Stays 0 until the peer's XID information is found to carry the announcement.
      c.peerAnnounced = 0;
      RefreshSettings(channel);
      if (c.securityOn != 0) {
        c.mode = SEC_MODE_ESTABLISHING;
        WriteAnnouncement(parameter);
      }
      SecPostDown(channel, primitive, parameter);
      break;
    case BL_XID_RESP:
      RefreshSettings(channel);
      if (c.securityOn != 0) WriteAnnouncement(parameter);
      SecPostDown(channel, primitive, parameter);
      break;
    case BL_XID_IND:
    case BL_XID_CONF:
      // The information is only read here; the entity above receives it and frees it.
      c.peerAnnounced = Announced(parameter) ? 1 : 0;
      SecPostUp(channel, primitive, parameter);
      break;
    case SEC_TIMEOUT:
      // A time-out already posted when the timer was stopped finds timeoutArmed at 0. If the timer
      // was started again, say from generation 4 to 5, the late message still carries 4 and is
      // ignored.
      if (channel.timeoutArmed != 0 && parameter == channel.timerGeneration) {
        channel.timeoutArmed = 0;
        channel.timerId = 0;  // an entity timer frees its slot when it expires
        RunEvent(channel, SEC_EV_TIMEOUT);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Takes the index from 0, so B channel 1 is 0, unlike bChannel itself.
SecurityChannel& SecChannel(USHORT channel) { return channels[channel]; }

void SecurityEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  if (connection == nullptr) {
    // The parameter of SEC_TIMEOUT is a generation number, not a pointer, and must not be freed.
    if (primitive != SEC_TIMEOUT) FreeParameter(parameter);
    return;
  }
  const auto index = static_cast<USHORT>(connection->bChannel - 1);
  SecurityChannel& channel = channels[index];
  // Follow-ups and the post functions get only the channel, so they read the current message from
  // here.
  channel.connection = connection;
  channel.primitive = primitive;
  channel.parameter = parameter;
  Handle(channel, index, primitive, parameter);
}

void SecPostUp(SecurityChannel& channel, USHORT primitive, ULONG_PTR parameter) {
  NcciRecord* connection = channel.connection;
  secStack.post(StackBindingAbove(connection->binding, SEC_LEVEL), connection, primitive, parameter);
}

void SecIndicateEstablished(SecurityChannel& channel, USHORT primitive) {
  // Raised before the indication goes out, so that data following it is held. An initiator's
  // confirmation leaves the flag down, and its data passes at once.
  if (primitive == BL_ESTABLISH_IND) channel.awaitingAcceptance = 1;
  SecPostUp(channel, primitive, 0);
}

void SecPostDown(SecurityChannel& channel, USHORT primitive, ULONG_PTR parameter) {
  NcciRecord* connection = channel.connection;
  secStack.post(StackBindingBelow(connection->binding, SEC_LEVEL), connection, primitive, parameter);
}

void SecRefuseData(SecurityChannel& channel, ULONG_PTR block) {
  reinterpret_cast<SendBlock*>(block)->info = CAPI_MESSAGE_OS_RESOURCE;
  SecPostUp(channel, BL_DATA_CONF, block);
}

void* SecHeapAlloc(SecurityChannel& channel, USHORT size) { return SyncHeapAlloc(channel.heap, size); }

void SecSendFrame(SecurityChannel& channel) {
  const SecFrameBuilder& builder = channel.context.builder;
  if (builder.overflow) {
    TraceError("SecurityEntity: protocol frame larger than the build area; not sent");
    return;
  }
  auto* block = static_cast<SendBlock*>(SecHeapAlloc(channel, sizeof(SendBlock)));
  auto* octets = static_cast<UCHAR*>(SecHeapAlloc(channel, builder.length));
  // One exit for all three failures, since either allocation may have succeeded and has to be
  // given back.
  if (block == nullptr || octets == nullptr || channel.waitingCount == SEC_QUEUE_ENTRIES) {
    SyncHeapFree(block);
    SyncHeapFree(octets);
    TraceError("SecurityEntity: no room for a protocol frame; not sent");
    return;
  }
  SendBlockClear(block);
  // Copied out of the build area, because the next frame may be built there while this one is
  // still waiting or unconfirmed.
  std::memcpy(octets, builder.start, builder.length);
  block->data = octets;
  block->length = builder.length;
  channel.waiting[channel.waitingCount++] = block;
  // Even with room free the frame goes through the waiting list, so it cannot overtake an earlier
  // one.
  SendWaitingFrames(channel);
}

void SecTimerStart(SecurityChannel& channel, USHORT seconds) {
  // Stops an earlier timer first, so that the channel has one at most.
  SecTimerStop(channel);
  channel.timeoutArmed = 1;
  ++channel.timerGeneration;
  channel.timerId = secStack.timerStart(seconds * 1000UL, channel.connection, channel.timerGeneration);
}

void SecTimerStop(SecurityChannel& channel) {
  // An id of 0 means no timer. The SEC_TIMEOUT case clears the id as well, so an expired timer's
  // slot is not stopped here.
  if (channel.timerId != 0) secStack.timerStop(channel.timerId, channel.connection);
  channel.timerId = 0;
  channel.timeoutArmed = 0;
}

void SecCopySettings(SecurityChannel& channel) {
  const DriverLineSettings& s = Settings(channel);
  SecurityParams& own = channel.context.own;
  own.challengeRequest = s.SASStateMask & SAS_CHALLENGE;
  own.accessCheck = s.SASStateMask & SAS_ACCESS_CHECK;
  own.encrypt = s.SASStateMask & SAS_ENCRYPT;
  own.abortOnAuthenticationFailure = s.SASEventMask & 1;
  own.abortOnSignatureFailure = s.SASEventMask & 2;
  own.desMode = s.SASDESMode;
  own.keyChangeInterval = s.SASAutoChgSessKey;
  own.hashMode = s.SASHashMode;
  own.signatureInterval = s.SASAutoSign;
  // An interval of 0 turns signing off.
  own.sign = s.SASAutoSign != 0 ? 1 : 0;
  own.textLength = 0;
  own.certificate = channel.keys.certificate;
  // The keys are loaded once at activation, but InitContext wipes the context after a call, so
  // they are copied in again.
  channel.context.ownSecretKey = channel.keys.secretKey;
  channel.context.accessList = {};
}
