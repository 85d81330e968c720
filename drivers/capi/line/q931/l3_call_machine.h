// The user side of the basic call: each layer-3 call record runs one
// machine of the follow-up-loop form, driven by the CAPI layer's requests,
// the received-message handlers, the data link and the call timers.
#pragma once

#include "ntdef.h"

struct DlMessage;
struct L3CallRecord;
struct L3Descriptor;

// Call states (Q.931 numbers) and waiting for the data link.
enum L3CallState : USHORT {
  L3_U0 = 0,
  L3_U1 = 1,
  L3_U2 = 2,
  L3_U3 = 3,
  L3_U4 = 4,
  L3_U6 = 6,
  L3_U7 = 7,
  L3_U8 = 8,
  L3_U10 = 10,
  L3_U11 = 11,
  L3_U12 = 12,
  L3_U19 = 19,
  L3_U25 = 25,
  L3_WAITING_FOR_LINK = 0x81,
};

inline constexpr USHORT L3_NO_FOLLOW_UP = 255;

// Events. Received messages carry their descriptor as the value; the
// alerting, setup-response and disconnect requests carry the message to send.
enum L3Event : USHORT {
  L3_EV_DISCONNECT = 0x20,
  L3_EV_RELEASE = 0x21,
  L3_EV_RELEASE_COMPLETE = 0x22,
  L3_EV_SETUP = 0x23,
  L3_EV_SETUP_ACKNOWLEDGE = 0x24,
  L3_EV_ALERTING = 0x25,
  L3_EV_CALL_PROCEEDING = 0x26,
  L3_EV_CONNECT = 0x27,
  L3_EV_CONNECT_ACKNOWLEDGE = 0x28,
  L3_EV_INFORMATION = 0x29,
  L3_EV_SETUP_REQUEST = 0x81,
  L3_EV_ALERT_REQUEST = 0x82,
  L3_EV_SETUP_RESPONSE = 0x83,
  L3_EV_REJECT = 0x84,
  L3_EV_DISCONNECT_REQUEST = 0x85,
  L3_EV_RELEASE_REQUEST = 0x86,
  L3_EV_CHANNEL_UNAVAILABLE = 0x87,
  L3_EV_RESTART = 0x88,
  L3_EV_T303 = 0x90,
  L3_EV_SETUP_REPEAT_EXHAUSTED = 0x91,
  L3_EV_T305 = 0x92,
  L3_EV_T308 = 0x93,
  L3_EV_T313 = 0x94,
  L3_EV_T5 = 0x95,
  L3_EV_SPID_TIMER = 0x96,
  L3_EV_T7 = 0x97,
  L3_EV_ENTER_OVERLAP_RECEIVING = 0x98,
  L3_EV_T308_EXHAUSTED = 0xA0,
  L3_EV_SEND_KEPT_SETUP = 0xA1,
  L3_EV_KEEP_B_CHANNEL = 0xA2,
  L3_EV_RELEASE_AFTER_T313 = 0xA3,
};

// Release info values of the driver.
inline constexpr USHORT L3_CAUSE_LAYER3_FAILURE = 0x3303;
inline constexpr USHORT L3_CAUSE_TAKEN_ELSEWHERE = 0x3304;

// Runs the machine; a message given as the value and not sent is freed.
void L3CallStateMachine(L3CallRecord* call, USHORT event, ULONG_PTR value);

// Ends the call: timers, kept SETUP and overflow, the PLCI's side (a
// DISCONNECT_IND to the owning application, or the other offers ended),
// the B channel and the PLCI reference; the record is free again and the
// link is asked to release.
void L3ReleaseCall(L3CallRecord* call);

// RELEASE with `cause`, T308 started afresh, and U19.
void L3ReleaseAndWait(L3CallRecord* call, USHORT cause);

// RESTART with the global call reference: RESTART ACKNOWLEDGE, then every
// record of that link in use is released with 0x3303.
void L3RestartReceived(const L3Descriptor* descriptor, L3CallRecord* call);

// B-channel in-use flags of the controller: channels 1 and 2, others ignored.
void L3MarkBChannel(USHORT* flags, USHORT channel);
void L3ClearBChannel(USHORT* flags, USHORT channel);
// Channel 0 always; a call without a channel takes a free one; a call with
// one only that one.
bool L3BChannelFree(const USHORT* flags, USHORT channel, const L3CallRecord* call);
// The call takes the channel the message names, when it has none yet.
void L3TakeNamedChannel(L3CallRecord* call, const L3Descriptor* descriptor);

// The call's protocol and line mode.
USHORT L3Protocol(const L3CallRecord* call);
bool L3PointToPoint(const L3CallRecord* call);
