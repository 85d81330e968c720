// The activation machine of the S/T interface as the terminal sees it: the
// chip's C/I indications, layer 2's requests and the two timers become C/I
// commands, chip resets, reports to the users and the discarding of the
// transmit queue. Only in L1_STATE_ACTIVATED are D-channel frames sent.
#pragma once

#include "l1_instance.h"
#include "line_event_seams.h"
#include "ntdef.h"
#include "state_table.h"

// States.
inline constexpr USHORT L1_STATE_DEACTIVATED = 0;
inline constexpr USHORT L1_STATE_DEACTIVATING = 1;   // timer 2 running
inline constexpr USHORT L1_STATE_AWAIT_POWER_UP = 2;
inline constexpr USHORT L1_STATE_REQUESTED = 3;      // AR8 sent, timer 1 running
inline constexpr USHORT L1_STATE_SYNCHRONISING = 4;
inline constexpr USHORT L1_STATE_NETWORK_REQUEST = 5;
// L1_STATE_ACTIVATED (6) is the interrupt service's too.
inline constexpr USHORT L1_STATE_FRAMING_LOST = 7;

// Events: a chip indication is L1_EVENT_CI | (CIR0 & 0x3C).
inline constexpr USHORT L1_EVENT_DR = 0x100;    // deactivation request from the network
inline constexpr USHORT L1_EVENT_RSY = 0x110;   // framing lost or sought
inline constexpr USHORT L1_EVENT_PU = 0x11C;    // power up
inline constexpr USHORT L1_EVENT_AR = 0x120;    // activation request from the network side
inline constexpr USHORT L1_EVENT_AI8 = 0x130;   // activated, priority class 1
inline constexpr USHORT L1_EVENT_AI10 = 0x134;  // activated, priority class 2
inline constexpr USHORT L1_EVENT_DI = 0x13C;    // deactivated
inline constexpr USHORT L1_EVENT_T1 = 0x201;
inline constexpr USHORT L1_EVENT_T2 = 0x202;
inline constexpr USHORT L1_EVENT_ACTIVATE = 0x301;   // from layer 2
inline constexpr USHORT L1_EVENT_NOT_READY = 0x303;  // the board is not ready or has gone
// Follow-ups of the DR check only.
inline constexpr USHORT L1_EVENT_DR_T1_RUNNING = 0x84;
inline constexpr USHORT L1_EVENT_DR_T2_STOPPED = 0x85;
inline constexpr USHORT L1_NO_FOLLOW_UP = 0x83;

// One run of the machine with `event`, follow-ups included; inside SyncCall.
void L1StateMachine(L1Instance* layer1, USHORT event);

// Read by the interrupt service without a lock: a single word.
USHORT L1GetState(const L1Instance* layer1);

// The machine's one table.
const StateTable* L1ActivationTable();
