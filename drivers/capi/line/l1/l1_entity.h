// Layer class 1 of the layer registry: what layer 1 is asked through stack
// messages, and what it posts to its users and its trace user.
#pragma once

#include "l1_instance.h"
#include "line_event_seams.h"
#include "ntdef.h"

// Primitives to layer 1 (L1_CHIP_EVENT, 0x6000, is the interrupt service's).
inline constexpr USHORT L1_SETUP = 0;
inline constexpr USHORT L1_SHUTDOWN = 1;
inline constexpr USHORT L1_REGISTER_USER = 2;   // parameter: user id; data: 1 register, else unregister
inline constexpr USHORT L1_SET_ADDRESS = 3;     // parameter: 1 add, else remove; data: LinkAddress*
inline constexpr USHORT L1_EVENT = 4;           // parameter: a machine event, from layer 2
inline constexpr USHORT L1_SEND_FRAME = 5;      // data: DFrameTx*
inline constexpr USHORT L1_DISCARD_LINK = 6;    // parameter: link id
inline constexpr USHORT L1_SET_TRACE_USER = 7;  // parameter: 1 set, else clear; data: trace user id
inline constexpr USHORT L1_RECEIVED_FRAME = 0x6001;  // data: DFrameRx* from the interrupt service
inline constexpr USHORT L1_TRANSMIT_START = 0x6002;

// Primitives layer 1 posts.
inline constexpr USHORT L1_ACTIVATION_IND = 0x1000;   // parameter: layer-1 id; data: L1_ACTIVATED/L1_DEACTIVATED
inline constexpr USHORT L1_QUEUE_EMPTY_IND = 0x1003;  // parameter: layer-1 id
inline constexpr USHORT L1_FRAME_IND = 0x1009;        // data: DFrameRx*, the receiver's own copy
inline constexpr USHORT L1_TRACE_IND = 0x100A;        // parameter: controller number; data: L1TraceRecord*

inline constexpr USHORT L1_ACTIVATED = 0x100;
inline constexpr USHORT L1_DEACTIVATED = 0x101;

// The handler itself; runs inside SyncCall. Other primitives do nothing;
// everything but INSTANCE_CREATE answers 0.
ULONG_PTR L1Entity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data);

// The class-1 handler of the layer registry: L1Entity inside SyncCall.
ULONG_PTR SyncL1Entity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data);
