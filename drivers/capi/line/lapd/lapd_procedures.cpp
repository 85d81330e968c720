#include "lapd_procedures.h"

#include "adapter_record.h"
#include "lapd_codes.h"
#include "lapd_frame_codec.h"
#include "lapd_machine.h"
#include "lapd_queue.h"
#include "lapd_timers.h"
#include "lapd_transmit.h"
#include "lapd_user_interface.h"
#include "sync_wrappers.h"

namespace {

UCHAR ReadyControl(const LapdLink& link) { return link.ownReceiverBusy != 0 ? LAPD_RNR : LAPD_RR; }

bool HasUnsentFrame(const LapdLink& link) {
  for (const DlMessage* message = link.iQueue; message != nullptr; message = message->next) {
    if (message->sent == 0) return true;
  }
  return false;
}

}  // namespace

bool L2NorthAmerican(const LapdLink& link) {
  if (link.controller == nullptr) return false;
  const USHORT protocol = link.controller->DProtocol;
  return protocol == 4 || protocol == 6 || protocol == 10 || protocol == 19;
}

void L2ClearExceptions(LapdLink& link) {
  link.peerReceiverBusy = 0;
  link.rejectException = 0;
  link.ownReceiverBusy = 0;
  link.acknowledgePending = 0;
}

void L2Establish(LapdLink& link) {
  L2ClearExceptions(link);
  link.rc = 0;
  L2SendUFrame(link, LAPD_SABME, true, 1);
  L2TimerStart(link, LAPD_T200);
  L2TimerStop(link, LAPD_T203);
}

void L2TransmitEnquiry(LapdLink& link) {
  link.pf = 1;
  L2SendSFrame(link, ReadyControl(link), true, 1);
  link.acknowledgePending = 0;
  L2TimerStart(link, LAPD_T200);
}

void L2EnquiryResponse(LapdLink& link) {
  link.pf = 1;
  L2SendSFrame(link, ReadyControl(link), false, 1);
  link.acknowledgePending = 0;
}

void L2AckUpToNr(LapdLink& link) {
  const USHORT nr = link.receivedNr;
  if (link.va != nr) {
    const USHORT span = SeqSub(nr, link.va);
    DlMessage* message = link.iQueue;
    while (message != nullptr) {
      // Saved first, because L2QueueRemove frees the message.
      DlMessage* next = message->next;
      // Distances are counted from V(A) so that the test holds across the wrap at 128: with va 126
      // and nr 1 the span is 3, so 126, 127 and 0 are freed and 1 stays. An unsent message is
      // skipped because its ns does not describe a frame in flight.
      if (message->sent != 0 && SeqSub(message->ns, link.va) < span) {
        if (message == link.currentIFrame) link.currentIFrame = nullptr;
        L2QueueRemove(link.iQueue, message);
      }
      message = next;
    }
  }
  link.va = nr;
}

void L2ProcessNr(LapdLink& link) {
  const USHORT nr = link.receivedNr;
  // With everything acknowledged T203 takes over from T200. A partial acknowledgement restarts
  // T200, and a repeated N(R) leaves both timers as they are.
  if (nr == link.vs) {
    L2AckUpToNr(link);
    L2TimerStop(link, LAPD_T200);
    L2TimerStart(link, LAPD_T203);
  } else if (nr != link.va) {
    L2AckUpToNr(link);
    L2TimerStart(link, LAPD_T200);
  }
  L2KickTransmit(link);
}

void L2KickTransmit(LapdLink& link) {
  if (HasUnsentFrame(link)) L2RaiseEvent(link, EV_SEND_I_FRAMES);
}

// Must follow L2AckUpToNr: the whole queue is marked unsent, so acknowledged frames still in it
// would go out again.
void L2InvokeRetransmission(LapdLink& link) {
  link.vs = link.receivedNr;
  link.currentIFrame = nullptr;
  if (link.iQueue != nullptr) {
    for (DlMessage* message = link.iQueue; message != nullptr; message = message->next) message->sent = 0;
    L2RaiseEvent(link, EV_SEND_I_FRAMES);
  }
}

void L2RetransmitLast(LapdLink& link) {
  if (link.peerReceiverBusy == 0) {
    // V(S) is already one past the last frame sent, so a V(S) of 0 resends number 127. P is set to
    // demand an answer.
    L2SendIFrame(link, link.currentIFrame, SeqSub(link.vs, 1), link.vr, 1);
    link.acknowledgePending = 0;
    L2TimerStart(link, LAPD_T200);
  } else {
    L2TransmitEnquiry(link);
  }
  ++link.rc;
}

void L2NotifyTerminalInit(LapdLink& link) {
  if (!L2NorthAmerican(link) || (link.linkFlags & LINK_PACKET) != 0 || link.userIds[0] == 0) return;
  SyncStackPost(link.userIds[0], L3_TERMINAL_INIT, 0, 0);
}

void L2UpdateReleaseDelay(LapdLink& link) {
  if (!L2AnyUserHasCall(link) && (link.linkFlags & LINK_KEEP_ESTABLISHED) == 0 && link.iQueue == nullptr) {
    L2TimerStart(link, LAPD_RELEASE_DELAY);
  } else {
    L2TimerStop(link, LAPD_RELEASE_DELAY);
  }
}

void L2SendIFrames(LapdLink& link) {
  L2UpdateReleaseDelay(link);
  if (link.peerReceiverBusy != 0) return;
  // The window is full: with va 5 and windowK 1, sending frame 5 makes vs 6, and nothing more goes
  // until va moves.
  if (link.vs == SeqAdd(link.va, link.windowK)) return;
  DlMessage* message = link.iQueue;
  while (message != nullptr && message->sent != 0) message = message->next;
  if (message == nullptr) return;
  link.currentIFrame = message;
  L2SendIFrame(link, message, link.vs, link.vr, 0);
  link.vs = SeqAdd(link.vs, 1);
  link.acknowledgePending = 0;
  if (!L2TimerRunning(link, LAPD_T200)) {
    L2TimerStop(link, LAPD_T203);
    L2TimerStart(link, LAPD_T200);
  }
  if (message->next != nullptr && link.windowK >= 2) L2RaiseEvent(link, EV_SEND_I_FRAMES);
}

void L2ReceiveIFrame(LapdLink& link, const LapdFrameView& frame) {
  const USHORT p = link.pf;
  // The data is dropped and vr stays put, so the peer has to send the frame again.
  if (link.ownReceiverBusy != 0) {
    if (p != 0) {
      L2SendSFrame(link, LAPD_RNR, false, 1);
      link.acknowledgePending = 0;
    }
    return;
  }
  if (link.receivedNs == link.vr) {
    link.vr = SeqAdd(link.vr, 1);
    link.rejectException = 0;
    L2DeliverData(link, frame.octets, frame.length, DL_KIND_I_FRAME);
    if (p != 0) {
      L2SendSFrame(link, LAPD_RR, false, 1);
      link.acknowledgePending = 0;
    } else if (link.acknowledgePending == 0) {
      link.acknowledgePending = 1;
      L2RaiseEvent(link, EV_ACK_CHECK);
    }
    return;
  }
  // Only the first frame out of sequence draws a REJ; later ones are answered only if P is set,
  // until the expected frame arrives.
  if (link.rejectException == 0) {
    link.rejectException = 1;
    L2SendSFrame(link, LAPD_REJ, false, p);
    link.acknowledgePending = 0;
  } else if (p != 0) {
    L2SendSFrame(link, LAPD_RR, false, 1);
    link.acknowledgePending = 0;
  }
}
