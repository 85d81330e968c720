/*
 * Works as a queue emptied by a scheduler event. Commands, frames and network moves enter the
 * inbox under the lock; Run takes them in order, lets the matching bus row change state and
 * signal, and carries out the collected outputs once the lock is released. B-channel octets bypass
 * the queue, because the chip needs its answer at once. A step timer feeds the next step of a
 * sequence back into the same inbox.
 */
#include "s0_line.h"

#include <utility>

#include "chips/isac_s.h"

namespace sim::line {

S0Line::S0Line(Scheduler& clock, network::LineNetwork& port, LineSettings settings)
    : clock_(clock), port_(port), settings_(settings),
      bChannels_{BChannelBus(port.BChannel(1)), BChannelBus(port.BChannel(2))} {
  port_.Attach(this);
}

S0Line::~S0Line() {
  // The port is detached first, so that it has no line left to give new input to. Both events
  // capture this and must not outlive the line.
  port_.Attach(nullptr);
  std::lock_guard guard(mutex_);
  clock_.Cancel(runEvent_);
  clock_.Cancel(stepEvent_);
}

S0Line::Tap& S0Line::Connect(TerminalSide& terminal) {
  UCHAR code;
  Tap* tap;
  {
    std::lock_guard guard(mutex_);
    // The size before the push is the new terminal's index, which Command later uses to find it.
    // The tap lives on the heap, so the reference returned stays good when the vector grows.
    terminals_.push_back(Terminal{&terminal, std::make_unique<Tap>(*this, terminals_.size())});
    tap = terminals_.back().tap.get();
    // Read under the lock but shown after it, so that a terminal starts out with the signal now on
    // the bus.
    code = IndicationCode(signal_, false);
  }
  terminal.Indicate(code);
  return *tap;
}

BusState S0Line::State() const {
  std::lock_guard guard(mutex_);
  return state_;
}

std::size_t S0Line::FramesLost() const {
  std::lock_guard guard(mutex_);
  return framesLost_;
}

// From the chips -------------------------------------------------------------

void S0Line::Command(std::size_t terminal, UCHAR code) {
  // Only an activation request puts a signal (INFO 1) on the bus; TIM and DI
  // concern the terminal's own clocks.
  if (code != IsacS::CI_AR8 && code != IsacS::CI_AR10) return;
  std::lock_guard guard(mutex_);
  // The latest request wins: AR8 after AR10 clears the flag. CodesLocked passes it on, so the code
  // shown can differ from terminal to terminal.
  terminals_.at(terminal).priority10 = code == IsacS::CI_AR10;
  PostLocked(Input{Input::Kind::Event, BusEvent::TerminalRequest, {}});
}

void S0Line::FrameFromTerminal(std::span<const UCHAR> frame) {
  std::lock_guard guard(mutex_);
  // The state counts when the frame arrives. Apply does not test it again, so a frame accepted
  // here is still passed on if a deactivation stands before it in the inbox.
  if (state_ != BusState::Active) {
    ++framesLost_;
    return;
  }
  PostLocked(Input{Input::Kind::FrameUp, BusEvent::Step, {frame.begin(), frame.end()}});
}

UCHAR S0Line::ExchangeOctet(HscxChannelId channel, SimTime at, UCHAR sent) {
  std::lock_guard guard(mutex_);
  // Off an active bus the octet sent is dropped without being counted in framesLost_, and the chip
  // receives the idle octet.
  if (state_ != BusState::Active) return BChannelBus::IDLE;
  // The boards wire HSCX channel B to B1 and channel A to B2.
  BChannelBus& bus = bChannels_[channel == HscxChannelId::B ? 0 : 1];
  // The slot's own time: on a real clock running late, several slots come
  // at one moment, and each must stay an octet of its own.
  return bus.Exchange(at / BChannelBus::FRAME_TIME, sent);
}

// From the network ------------------------------------------------------------

void S0Line::TransmitFrame(std::vector<std::uint8_t> frame, ReceiveFault fault) {
  std::lock_guard guard(mutex_);
  if (state_ != BusState::Active) {
    ++framesLost_;
    return;
  }
  PostLocked(Input{Input::Kind::FrameDown, BusEvent::Step, std::move(frame), fault});
}

void S0Line::Post(BusEvent event) {
  std::lock_guard guard(mutex_);
  PostLocked(Input{Input::Kind::Event, event, {}});
}

// Needs mutex_ held. Three inputs posted before the event fires schedule one run, which takes all
// three; the zero delay moves the work out from under the caller's locks.
void S0Line::PostLocked(Input input) {
  inbox_.push_back(std::move(input));
  if (runScheduled_) return;
  runScheduled_ = true;
  runEvent_ = clock_.ScheduleAfter(0, [this] { Run(); });
}

// The line's event ------------------------------------------------------------

void S0Line::Run() {
  std::vector<Output> out;
  std::vector<TerminalSide*> sides;
  {
    std::lock_guard guard(mutex_);
    // Cleared under the same lock that covers the draining. An input that comes after the lock is
    // released then schedules a run of its own; with the flag still set it would stay in the
    // inbox.
    runScheduled_ = false;
    runEvent_ = 0;
    while (!inbox_.empty()) {
      Input input = std::move(inbox_.front());
      inbox_.pop_front();
      Apply(input, out);
    }
    // Copied so that the calls below need not read terminals_ without the lock. The codes were
    // built under this same hold, so sides and codes match index by index.
    for (const Terminal& terminal : terminals_) sides.push_back(terminal.side);
  }
  for (Output& output : out) {
    switch (output.kind) {
      case Output::Kind::Indicate:
        for (std::size_t i = 0; i < sides.size(); ++i) sides[i]->Indicate(output.codes[i]);
        break;
      case Output::Kind::PortActivated: port_.Layer1Activated(); break;
      case Output::Kind::PortDeactivated: port_.Layer1Deactivated(); break;
      case Output::Kind::FrameUp: port_.ReceiveFrame(output.frame); break;
      case Output::Kind::FrameDown:
        for (TerminalSide* side : sides) side->DeliverFrame(output.frame, output.fault);
        break;
    }
  }
}

void S0Line::Apply(const Input& input, std::vector<Output>& out) {
  switch (input.kind) {
    case Input::Kind::Event:
      // No row means that the event has no effect in this state.
      if (const BusRow* row = FindBusRow(state_, input.event, settings_)) Move(*row, out);
      break;
    case Input::Kind::FrameUp: out.push_back(Output{Output::Kind::FrameUp, {}, input.frame}); break;
    case Input::Kind::FrameDown: out.push_back(Output{Output::Kind::FrameDown, {}, input.frame, input.fault}); break;
  }
}

void S0Line::Move(const BusRow& row, std::vector<Output>& out) {
  if (state_ == BusState::Active && row.next != BusState::Active) {
    for (BChannelBus& bus : bChannels_) bus.Stop();
  }
  state_ = row.next;
  signal_ = row.signal;
  // CodesLocked reads signal_, so this must follow the assignment above.
  out.push_back(Output{Output::Kind::Indicate, CodesLocked(), {}});
  // portActive_ remembers what the port was last told. Going from Active to lost framing and back
  // to Active therefore reports no second activation.
  if (state_ == BusState::Active && !portActive_) {
    portActive_ = true;
    out.push_back(Output{Output::Kind::PortActivated, {}, {}});
  }
  // Framing lost or INFO 2 again is not yet a deactivation for the exchange;
  // INFO 0 is.
  bool gone = state_ == BusState::Deactivating || state_ == BusState::Deactivated;
  if (gone && portActive_) {
    portActive_ = false;
    out.push_back(Output{Output::Kind::PortDeactivated, {}, {}});
  }
  ArmStep(row.step);
}

void S0Line::ArmStep(StepTimer timer) {
  // The old step is dropped even when the new row wants no timer, or it would act on a state it
  // was not meant for. The generation rises before that early return too: a late step armed as 5
  // finds 6 and does nothing.
  clock_.Cancel(stepEvent_);
  stepEvent_ = 0;
  std::uint64_t generation = ++stepGeneration_;
  if (timer == StepTimer::None) return;
  SimTime delay = timer == StepTimer::Signal ? settings_.signalStep : settings_.framingLossTime;
  // The generation check drops a step whose sequence was overtaken after the
  // clock had already taken it.
  stepEvent_ = clock_.ScheduleAfter(delay, [this, generation] {
    std::lock_guard guard(mutex_);
    if (generation != stepGeneration_) return;
    stepEvent_ = 0;
    PostLocked(Input{Input::Kind::Event, BusEvent::Step, {}});
  });
}

std::vector<UCHAR> S0Line::CodesLocked() const {
  std::vector<UCHAR> codes;
  for (const Terminal& terminal : terminals_) codes.push_back(IndicationCode(signal_, terminal.priority10));
  return codes;
}

}  // namespace sim::line
