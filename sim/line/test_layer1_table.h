// Test support: the terminal's layer-1 activation machine as the driver runs
// it over the ISAC's C/I channel, written as the driver's table, so that the
// line's indications can be shown to move it through each of its rows.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "core/scheduler.h"

namespace sim::line::testing {

// Events: 0x100 | (CIR0 & 0x3C) for a C/I indication, timers, requests.
constexpr std::uint16_t EV_DR = 0x100, EV_RSY = 0x110, EV_PU = 0x11C, EV_AR = 0x120, EV_AI8 = 0x130,
                        EV_AI10 = 0x134, EV_DI = 0x13C, EV_T1 = 0x201, EV_T2 = 0x202, EV_ACTIVATE = 0x301,
                        EV_NOT_READY = 0x303, EV_DR_T1 = 0x84, EV_DR_NO_T2 = 0x85, NO_FOLLOW_UP = 0x83;
// These go to the users through indicate and are not fed to Run, so ACTIVATED having the same
// number as EV_DR causes no clash.
constexpr std::uint16_t ACTIVATED = 0x100, DEACTIVATED = 0x101;

// An action covers only timers, effects and follow-up events. The state change comes from the row
// that names it.
enum class L1Action { None, Request, Reassert, Ai8, Ai10, Reset, Lost, ChipReset, Fall, DrCheck, StopT1, ReportActive,
                      ReportInactive };

struct L1Row {
  int state;
  std::uint16_t event;
  L1Action action;
  // Taken only when the action raises no follow-up event; otherwise the follow-up's own row
  // decides the state.
  int next;
};

// clang-format off
inline constexpr L1Row kL1Rows[] = {
  {0, EV_ACTIVATE, L1Action::Request, 3}, {0, EV_AI8, L1Action::Ai8, 6}, {0, EV_AI10, L1Action::Ai10, 6},
  {0, EV_RSY, L1Action::None, 4}, {0, EV_DI, L1Action::None, 0}, {0, EV_T2, L1Action::Reset, 0},
  {0, EV_T1, L1Action::Reset, 0}, {0, EV_NOT_READY, L1Action::Lost, 0},
  {1, EV_T2, L1Action::Reset, 0}, {1, EV_T1, L1Action::Reset, 0}, {1, EV_RSY, L1Action::None, 4},
  {1, EV_DI, L1Action::None, 0}, {1, EV_NOT_READY, L1Action::Lost, 0},
  {2, EV_PU, L1Action::Reassert, 3}, {2, EV_RSY, L1Action::None, 4}, {2, EV_T1, L1Action::Reset, 0},
  {2, EV_T2, L1Action::Reset, 0}, {2, EV_NOT_READY, L1Action::Lost, 0},
  {3, EV_AI8, L1Action::Ai8, 6}, {3, EV_AI10, L1Action::Ai10, 6}, {3, EV_RSY, L1Action::Reassert, 4},
  {3, EV_DI, L1Action::StopT1, 0}, {3, EV_T2, L1Action::Reset, 0}, {3, EV_T1, L1Action::Reset, 0},
  {3, EV_NOT_READY, L1Action::Lost, 0},
  {4, EV_AI8, L1Action::Ai8, 6}, {4, EV_AI10, L1Action::Ai10, 6}, {4, EV_AR, L1Action::ChipReset, 5},
  {4, EV_PU, L1Action::Reset, 0}, {4, EV_DI, L1Action::StopT1, 0}, {4, EV_DR, L1Action::DrCheck, 1},
  {4, EV_T2, L1Action::Reset, 0}, {4, EV_T1, L1Action::Reset, 0}, {4, EV_DR_T1, L1Action::None, 2},
  {4, EV_DR_NO_T2, L1Action::Reset, 0}, {4, EV_NOT_READY, L1Action::Lost, 0},
  {5, EV_AI8, L1Action::Ai8, 6}, {5, EV_AI10, L1Action::Ai10, 6}, {5, EV_RSY, L1Action::ChipReset, 7},
  {5, EV_PU, L1Action::Fall, 0}, {5, EV_DI, L1Action::StopT1, 0}, {5, EV_DR, L1Action::Reset, 0},
  {5, EV_T1, L1Action::Lost, 0}, {5, EV_T2, L1Action::Reset, 0}, {5, EV_ACTIVATE, L1Action::ReportInactive, 5},
  {5, EV_NOT_READY, L1Action::Lost, 0},
  {6, EV_ACTIVATE, L1Action::ReportActive, 6}, {6, EV_RSY, L1Action::ChipReset, 7}, {6, EV_AR, L1Action::ChipReset, 5},
  {6, EV_PU, L1Action::Fall, 0}, {6, EV_DI, L1Action::Fall, 0}, {6, EV_DR, L1Action::Fall, 1},
  {6, EV_T2, L1Action::Reset, 0}, {6, EV_NOT_READY, L1Action::Lost, 0},
  {7, EV_AI8, L1Action::Ai8, 6}, {7, EV_AI10, L1Action::Ai10, 6}, {7, EV_AR, L1Action::None, 5},
  {7, EV_PU, L1Action::Fall, 0}, {7, EV_DI, L1Action::Fall, 0}, {7, EV_DR, L1Action::Fall, 0},
  {7, EV_T2, L1Action::Reset, 0}, {7, EV_T1, L1Action::Reset, 0}, {7, EV_ACTIVATE, L1Action::ReportInactive, 7},
  {7, EV_NOT_READY, L1Action::Lost, 0},
};
// clang-format on

// What the machine does to the chip and its users.
struct L1Effects {
  // Act calls these without a check, and an empty std::function throws when called, so all four
  // must be set.
  std::function<void()> chipReset;              // CMDR 0xC1
  std::function<void(std::uint8_t)> cix0;       // a C/I command code
  std::function<void(std::uint16_t)> indicate;  // 0x100 or 0x101 to the users
  std::function<void()> flush;                  // the D-channel transmit queue is discarded
};

class Layer1Machine {
 public:
  static constexpr std::uint8_t CI_TIM = 0x0, CI_AR8 = 0x8, CI_AR10 = 0x9;
  // Started by Request alone. Reassert does not restart it, so the 7.9 seconds count from the
  // request however often the command is repeated.
  static constexpr SimTime T1 = 7900 * kMillisecond;
  static constexpr SimTime T2 = 500 * kMillisecond;

  // The clock is held by reference and must outlive the machine, whose destructor still cancels
  // through it.
  Layer1Machine(Scheduler& clock, L1Effects effects) : clock_(clock), fx_(std::move(effects)) {}
  // The timer callbacks hold this and a reference to t1_ or t2_, so neither may stay scheduled
  // once the machine is gone.
  ~Layer1Machine() {
    clock_.Cancel(t1_);
    clock_.Cancel(t2_);
  }

  // Looks up the row for the current state and event, acts, then either takes the row's next state
  // or repeats with the follow-up event in the unchanged state. In state 4 with T1 running, EV_DR
  // raises EV_DR_T1, whose row leads to state 2 and not to the 1 of the first row.
  void Run(std::uint16_t event) {
    while (true) {
      followUp_ = NO_FOLLOW_UP;
      const L1Row* row = Find(state_, event);
      // An event without a row in this state is ignored: no effect, no state change and no entry
      // in visited_.
      if (row == nullptr) return;
      // Follow-up rows are recorded too, so one call can add several entries.
      visited_.insert({row->state, row->event});
      Act(row->action);
      if (followUp_ == NO_FOLLOW_UP) {
        // Set after the action, so an effect that reads State() still sees the state being left.
        state_ = row->next;
        return;
      }
      event = followUp_;
    }
  }

  int State() const { return state_; }
  // Read only when a Request runs; changing it does not by itself move the machine.
  bool ChipsActive = true;
  // The (state, event) rows run so far.
  const std::set<std::pair<int, std::uint16_t>>& Visited() const { return visited_; }

 private:
  static const L1Row* Find(int state, std::uint16_t event) {
    for (const L1Row& row : kL1Rows)
      if (row.state == state && row.event == event) return &row;
    return nullptr;
  }
  // Restarts the timer if it is already running. The callback keeps a reference to the id, so this
  // must be given a member and not a local.
  void Start(Scheduler::EventId& timer, SimTime duration, std::uint16_t event) {
    clock_.Cancel(timer);
    timer = clock_.ScheduleAfter(duration, [this, &timer, event] {
      // Cleared before Run, because Fall and DrCheck take a nonzero id to mean that the timer is
      // still running.
      timer = 0;
      Run(event);
    });
  }
  void Stop(Scheduler::EventId& timer) {
    clock_.Cancel(timer);
    timer = 0;
  }
  void Act(L1Action action) {
    switch (action) {
      case L1Action::None: break;
      case L1Action::Request:
        // With the chips inactive T1 is not started; EV_NOT_READY then runs in state 0, which
        // resets the chip and reports DEACTIVATED.
        if (!ChipsActive) {
          followUp_ = EV_NOT_READY;
          break;
        }
        Start(t1_, T1, EV_T1);
        fx_.chipReset();
        fx_.cix0(CI_AR8);
        break;
      case L1Action::Reassert: fx_.cix0(CI_AR8); break;
      case L1Action::Ai8:
        Stop(t1_);
        // Stopping T2 here lets a line that returns within 500 ms of a Fall become active again
        // without the users being told of a deactivation.
        Stop(t2_);
        fx_.chipReset();
        fx_.cix0(CI_AR8);
        fx_.indicate(ACTIVATED);
        break;
      case L1Action::Ai10:
        Stop(t1_);
        Stop(t2_);
        // The command goes out before the chip reset, the reverse of Ai8, which shows in the order
        // of recorded effects.
        fx_.cix0(CI_AR10);
        fx_.chipReset();
        fx_.indicate(ACTIVATED);
        break;
      case L1Action::Reset:
        Stop(t1_);
        Stop(t2_);
        fx_.flush();
        fx_.chipReset();
        fx_.indicate(DEACTIVATED);
        fx_.cix0(CI_TIM);
        break;
      // Unlike Reset, this leaves the timers and the transmit queue alone and sends no C/I
      // command.
      case L1Action::Lost:
        fx_.chipReset();
        fx_.indicate(DEACTIVATED);
        break;
      case L1Action::ChipReset: fx_.chipReset(); break;
      case L1Action::Fall:
        fx_.chipReset();
        // With T1 idle the users are told nothing yet: T2 starts, and its expiry runs Reset, which
        // reports the deactivation. With T1 running the reset happens at once. The row's next
        // state applies either way.
        if (t1_ == 0) Start(t2_, T2, EV_T2);
        else Act(L1Action::Reset);
        break;
      case L1Action::DrCheck:
        // Splits EV_DR three ways: T1 running leads to state 2, neither timer running leads to a
        // Reset and state 0, and T2 alone keeps the row's own next state, 1.
        if (t1_ != 0) followUp_ = EV_DR_T1;
        else if (t2_ == 0) followUp_ = EV_DR_NO_T2;
        break;
      case L1Action::StopT1: Stop(t1_); break;
      case L1Action::ReportActive: fx_.indicate(ACTIVATED); break;
      case L1Action::ReportInactive: fx_.indicate(DEACTIVATED); break;
    }
  }

  Scheduler& clock_;
  L1Effects fx_;
  int state_ = 0;
  std::uint16_t followUp_ = NO_FOLLOW_UP;
  Scheduler::EventId t1_ = 0;
  Scheduler::EventId t2_ = 0;
  std::set<std::pair<int, std::uint16_t>> visited_;
};

}  // namespace sim::line::testing
