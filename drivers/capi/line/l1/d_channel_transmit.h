// The D-channel transmit queue of layer 1 and its way into the ISAC's
// transmit FIFO: 32 octets per load on every board, one load per transmit
// interrupt, started only while layer 1 is activated. A frame stays queued
// until the chip has confirmed its last load, so that a repeat can be served.
#pragma once

#include "d_frame.h"
#include "l1_instance.h"
#include "ntdef.h"

inline constexpr USHORT D_TX_CHUNK = 32;

// Inside SyncCall (the stack thread's side). ---------------------------------

// The frame becomes the tail of the queue; frames are never reordered.
void DTxQueueAppend(L1Instance* layer1, DFrameTx* frame);

// Starts the queue head when nothing is being sent and layer 1 is
// activated; tells the users when there was nothing to send.
void DTxStart(L1Instance* layer1);

// Discards every frame of `link`, abandoning it in the chip when it is the
// one being sent (the next frame then starts). Each is traced as sent. The
// users hear that the queue ran empty, whatever remains.
void DTxDiscardLink(L1Instance* layer1, USHORT link);

// Frees every frame, the current one included, without trace or report.
// The chip is not touched.
void DTxQueueFlush(L1Instance* layer1);

// Traces a frame as sent, unlinks it and frees it with its data.
void DTxTraceFrame(L1Instance* layer1, DFrameTx* frame);

// Inside the interrupt service (or SyncCall). ---------------------------------

// On XPR: confirms the frame whose last load went out, then writes the next
// load of the current frame.
void IsacTransmitFrame(L1Instance* layer1);

// The chip lost the frame (repeat request, underrun): it goes out again from
// its first octet, while activated.
void IsacTransmitRestart(L1Instance* layer1);

// The transmitter was reset with the frame half written: what went in is
// gone, so the next XPR starts the frame again from its first octet rather
// than send its rest as a frame of its own.
void DTxTransmitterReset(L1Instance* layer1);
