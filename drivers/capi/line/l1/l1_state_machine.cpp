/*
 * Moves layer 1 from one activation state to the next by looking each event up in the table
 * section of the current state and running the action found there. Actions command the chip
 * through the adapter, start or stop the two timers, flush the transmit queue and report to the
 * users. An action that must choose between outcomes leaves a second event in followUp, which is
 * handled in the same run. State, timers and follow-up all live in the L1Instance, so runs must
 * not overlap.
 */
#include "l1_state_machine.h"

#include "adapter_record.h"
#include "chip_registers.h"
#include "d_channel_transmit.h"
#include "isac_chip.h"
#include "l1_entity.h"
#include "l1_timers.h"
#include "l1_users.h"

namespace {

// C/I commands, (code << 2) | 3.
constexpr UCHAR CIX0_TIM = 0x03;
// Codes 8 and 9: (8 << 2) | 3 is 0x23 and (9 << 2) | 3 is 0x27.
constexpr UCHAR CIX0_AR8 = 0x23;
constexpr UCHAR CIX0_AR10 = 0x27;

// Actions share one signature with an untyped machine; L1StateMachine passes the instance there.
L1Instance* Of(void* machine) { return static_cast<L1Instance*>(machine); }

void Cix0(L1Instance* layer1, UCHAR command) {
  layer1->adapter->HwAccess.IsacWrite(layer1->adapter->IsacPort, ISAC_CIX0, command);
}

// A timer left running would strike in a later state: timer 2 expiring in state 6 runs L1ActReset
// and takes down a line that has just come back.
void StopBothTimers(L1Instance* layer1) {
  L1TimerStop(layer1, L1_TIMER_ACTIVATION);
  L1TimerStop(layer1, L1_TIMER_DEACTIVATION);
}

// For rows that only change the state; running timers carry on.
void L1ActNone(void*, ULONG_PTR) {}

void L1ActRequest(void* machine, ULONG_PTR) {
  L1Instance* layer1 = Of(machine);
  // Without a ready board neither timer 1 nor AR8 is started. The follow-up leads to L1ActLost, so
  // the requester hears L1_DEACTIVATED at once and the state ends at 0.
  if (layer1->adapter->ChipsActive != 1) {
    layer1->followUp = L1_EVENT_NOT_READY;
    return;
  }
  L1TimerStart(layer1, L1_TIMER_ACTIVATION);
  IsacCommand(layer1, ISAC_CMD_RESET_ALL);
  Cix0(layer1, CIX0_AR8);
}

// Timer 1 is not restarted, so the limit set by the original request still holds.
void L1ActReassert(void* machine, ULONG_PTR) { Cix0(Of(machine), CIX0_AR8); }

void L1ActAI8(void* machine, ULONG_PTR) {
  L1Instance* layer1 = Of(machine);
  StopBothTimers(layer1);
  IsacCommand(layer1, ISAC_CMD_RESET_ALL);
  Cix0(layer1, CIX0_AR8);
  L1Indicate(layer1, L1_ACTIVATED);
}

// Answers with AR10 where L1ActAI8 uses AR8, keeping the priority class the line came up with.
void L1ActAI10(void* machine, ULONG_PTR) {
  L1Instance* layer1 = Of(machine);
  StopBothTimers(layer1);
  Cix0(layer1, CIX0_AR10);
  IsacCommand(layer1, ISAC_CMD_RESET_ALL);
  L1Indicate(layer1, L1_ACTIVATED);
}

// Gives the line up completely. The queue is flushed so that old frames do not go out at the next
// activation.
void L1ActReset(void* machine, ULONG_PTR) {
  L1Instance* layer1 = Of(machine);
  StopBothTimers(layer1);
  DTxQueueFlush(layer1);
  IsacCommand(layer1, ISAC_CMD_RESET_ALL);
  L1Indicate(layer1, L1_DEACTIVATED);
  Cix0(layer1, CIX0_TIM);
}

// Reports the loss but, unlike L1ActReset, leaves timers and queue alone and writes no C/I
// command.
void L1ActLost(void* machine, ULONG_PTR) {
  L1Instance* layer1 = Of(machine);
  IsacCommand(layer1, ISAC_CMD_RESET_ALL);
  L1Indicate(layer1, L1_DEACTIVATED);
}

void L1ActChipReset(void* machine, ULONG_PTR) { IsacCommand(Of(machine), ISAC_CMD_RESET_ALL); }

// A loss while active: the users hear of it only if the line stays lost for
// timer 2, unless an activation was being waited for.
void L1ActFall(void* machine, ULONG_PTR value) {
  L1Instance* layer1 = Of(machine);
  IsacCommand(layer1, ISAC_CMD_RESET_ALL);
  // With timer 1 stopped the report is put off: timer 2 starts, and its expiry reaches L1ActReset
  // if the line has not recovered.
  if (!L1TimerRunning(layer1, L1_TIMER_ACTIVATION)) {
    L1TimerStart(layer1, L1_TIMER_DEACTIVATION);
  } else {
    L1ActReset(machine, value);
  }
}

// Refines DR in state 4, whose row names state 1. Timer 1 is asked first: if it runs, 0x84 leads
// to state 2 and the attempt goes on. If neither runs, 0x85 leads to state 0 with a report. With
// timer 2 alone there is no follow-up and state 1 stands.
void L1ActDrCheck(void* machine, ULONG_PTR) {
  L1Instance* layer1 = Of(machine);
  if (L1TimerRunning(layer1, L1_TIMER_ACTIVATION)) {
    layer1->followUp = L1_EVENT_DR_T1_RUNNING;
  } else if (!L1TimerRunning(layer1, L1_TIMER_DEACTIVATION)) {
    layer1->followUp = L1_EVENT_DR_T2_STOPPED;
  }
}

// Ends an attempt on DI without a report to the users.
void L1ActStopT1(void* machine, ULONG_PTR) { L1TimerStop(Of(machine), L1_TIMER_ACTIVATION); }

// Answers a request made while already active, without touching the chip.
void L1ActReportActive(void* machine, ULONG_PTR) { L1Indicate(Of(machine), L1_ACTIVATED); }

void L1ActReportInactive(void* machine, ULONG_PTR) { L1Indicate(Of(machine), L1_DEACTIVATED); }

// Each section header below gives its row count, and a walk steps by 1 + count: S0 has 8 rows, so
// the next header is at index 9. Adding or removing a row means changing the count too.
constexpr USHORT S0 = L1_STATE_DEACTIVATED, S1 = L1_STATE_DEACTIVATING, S2 = L1_STATE_AWAIT_POWER_UP,
                 S3 = L1_STATE_REQUESTED, S4 = L1_STATE_SYNCHRONISING, S5 = L1_STATE_NETWORK_REQUEST,
                 S6 = L1_STATE_ACTIVATED, S7 = L1_STATE_FRAMING_LOST;

// Sections in the order the system keeps them; a section's first row for an
// event wins.
// clang-format off
constexpr StateTableRow L1Table[] = {
    StateTableSection(8, S0),
    {L1_EVENT_ACTIVATE, S3, L1ActRequest},
    {L1_EVENT_AI8, S6, L1ActAI8},
    {L1_EVENT_AI10, S6, L1ActAI10},
    {L1_EVENT_RSY, S4, L1ActNone},
    {L1_EVENT_DI, S0, L1ActNone},
    {L1_EVENT_T2, S0, L1ActReset},
    {L1_EVENT_T1, S0, L1ActReset},
    {L1_EVENT_NOT_READY, S0, L1ActLost},

    StateTableSection(7, S3),
    {L1_EVENT_AI8, S6, L1ActAI8},
    {L1_EVENT_AI10, S6, L1ActAI10},
    {L1_EVENT_RSY, S4, L1ActReassert},
    {L1_EVENT_DI, S0, L1ActStopT1},
    {L1_EVENT_T2, S0, L1ActReset},
    {L1_EVENT_T1, S0, L1ActReset},
    {L1_EVENT_NOT_READY, S0, L1ActLost},

    StateTableSection(11, S4),
    {L1_EVENT_AI8, S6, L1ActAI8},
    {L1_EVENT_AI10, S6, L1ActAI10},
    {L1_EVENT_AR, S5, L1ActChipReset},
    {L1_EVENT_PU, S0, L1ActReset},
    {L1_EVENT_DI, S0, L1ActStopT1},
    {L1_EVENT_DR, S1, L1ActDrCheck},
    {L1_EVENT_T2, S0, L1ActReset},
    {L1_EVENT_T1, S0, L1ActReset},
    {L1_EVENT_DR_T1_RUNNING, S2, L1ActNone},
    {L1_EVENT_DR_T2_STOPPED, S0, L1ActReset},
    {L1_EVENT_NOT_READY, S0, L1ActLost},

    StateTableSection(5, S2),
    {L1_EVENT_PU, S3, L1ActReassert},
    {L1_EVENT_RSY, S4, L1ActNone},
    {L1_EVENT_T1, S0, L1ActReset},
    {L1_EVENT_T2, S0, L1ActReset},
    {L1_EVENT_NOT_READY, S0, L1ActLost},

    StateTableSection(10, S5),
    {L1_EVENT_AI8, S6, L1ActAI8},
    {L1_EVENT_AI10, S6, L1ActAI10},
    {L1_EVENT_RSY, S7, L1ActChipReset},
    {L1_EVENT_PU, S0, L1ActFall},
    {L1_EVENT_DI, S0, L1ActStopT1},
    {L1_EVENT_DR, S0, L1ActReset},
    {L1_EVENT_T1, S0, L1ActLost},
    {L1_EVENT_T2, S0, L1ActReset},
    {L1_EVENT_ACTIVATE, S5, L1ActReportInactive},
    {L1_EVENT_NOT_READY, S0, L1ActLost},

    StateTableSection(8, S6),
    {L1_EVENT_ACTIVATE, S6, L1ActReportActive},
    {L1_EVENT_RSY, S7, L1ActChipReset},
    {L1_EVENT_AR, S5, L1ActChipReset},
    {L1_EVENT_PU, S0, L1ActFall},
    {L1_EVENT_DI, S0, L1ActFall},
    {L1_EVENT_DR, S1, L1ActFall},
    {L1_EVENT_T2, S0, L1ActReset},
    {L1_EVENT_NOT_READY, S0, L1ActLost},

    StateTableSection(10, S7),
    {L1_EVENT_AI8, S6, L1ActAI8},
    {L1_EVENT_AI10, S6, L1ActAI10},
    {L1_EVENT_AR, S5, L1ActNone},
    {L1_EVENT_PU, S0, L1ActFall},
    {L1_EVENT_DI, S0, L1ActFall},
    {L1_EVENT_DR, S0, L1ActFall},
    {L1_EVENT_T2, S0, L1ActReset},
    {L1_EVENT_T1, S0, L1ActReset},
    {L1_EVENT_ACTIVATE, S7, L1ActReportInactive},
    {L1_EVENT_NOT_READY, S0, L1ActLost},

    StateTableSection(5, S1),
    {L1_EVENT_T2, S0, L1ActReset},
    {L1_EVENT_T1, S0, L1ActReset},
    {L1_EVENT_RSY, S4, L1ActNone},
    {L1_EVENT_DI, S0, L1ActNone},
    {L1_EVENT_NOT_READY, S0, L1ActLost},

    StateTableTerminator,
};
// clang-format on

}  // namespace

// State and follow-up are updated in place. An event without a row in the current section leaves
// the state as it was.
void L1StateMachine(L1Instance* layer1, USHORT event) {
  StateTableRunFollowUps(L1Table, layer1->state, layer1->followUp, L1_NO_FOLLOW_UP, event, layer1, 0);
}

USHORT L1GetState(const L1Instance* layer1) { return layer1->state; }

const StateTable* L1ActivationTable() { return L1Table; }
