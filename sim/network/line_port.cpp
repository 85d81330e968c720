/*
 * Carries D-channel frames between the terminals of a line and the network's data link layer, with
 * armed faults, the mute and the observers in between. Frames from the terminals pass ReceiveFrame
 * and Handle to reach links_; frames for them pass Transmit, which applies the fault, and Deliver,
 * which sends them or holds them until layer 1 is up. The mute stops only what links_ hears and
 * says, so frames a test sends with SendFrame or SendUnitData still go out. Traffic in either
 * direction restarts the idle timer, which lets a line without calls go.
 */
#include "line_port.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace sim::network {
namespace {

DataLinkConfig LinkConfigOf(const LineConfig& line) {
  DataLinkConfig config;
  config.pointToPoint = line.pointToPoint;
  config.fixedTeis = line.fixedTeis;
  config.signalling = line.signalling;
  config.packet = line.packet;
  return config;
}

// The values are matched by position, so their order must follow CallControlConfig; a change there
// has to be mirrored here.
CallControlConfig CallConfigOf(const LineConfig& line) {
  return {line.pointToPoint, line.numbers, line.timers, line.variant, line.spids, line.overlapSending,
          line.offeredChannel, line.overlapReceiving, line.information,
          line.restartInterval};
}

// Covers the faults a receiver notices in a frame that does arrive. Drop and Delay are dealt with
// in Transmit before this is asked; whatever is not listed arrives undamaged.
ReceiveFault ReceiveFaultOf(DFrameFaultAction action) {
  switch (action) {
    case DFrameFaultAction::BadFcs: return ReceiveFault::BadFcs;
    case DFrameFaultAction::Abort: return ReceiveFault::Abort;
    case DFrameFaultAction::DataOverflow: return ReceiveFault::DataOverflow;
    case DFrameFaultAction::FrameOverflow: return ReceiveFault::FrameOverflow;
    default: return ReceiveFault::None;
  }
}

constexpr std::string_view IGNORED_WHILE_MUTED = "fault: ignored, the network's LAPD is muted";
constexpr std::string_view WITHHELD_WHILE_MUTED = "fault: withheld, the network's LAPD is muted";
constexpr std::string_view FRAME_REJECT_SENT = "fault: frame reject";

}  // namespace

// The packet SAPI goes to the packet handler, which needs only the TEI; every other SAPI goes to
// call control, which is told the SAPI as well. The other two callbacks split the same way.
void LinePort::LinkUsers::DlEstablished(std::uint8_t sapi, std::uint8_t tei) {
  if (sapi == SAPI_PACKET) {
    packets_.DlEstablished(tei);
  } else {
    calls_.DlEstablished(sapi, tei);
  }
}

void LinePort::LinkUsers::DlReleased(std::uint8_t sapi, std::uint8_t tei) {
  if (sapi == SAPI_PACKET) {
    packets_.DlReleased(tei);
  } else {
    calls_.DlReleased(sapi, tei);
  }
}

void LinePort::LinkUsers::DlData(std::uint8_t sapi, std::uint8_t tei, std::span<const std::uint8_t> message) {
  if (sapi == SAPI_PACKET) {
    packets_.DlData(tei, message);
  } else {
    calls_.DlData(sapi, tei, message);
  }
}

// The members are initialised in the order of their declaration, so config_ is filled before the
// channels, call control and the links read it. The parameter `config` has been moved from by
// then; use config_.
LinePort::LinePort(Scheduler& scheduler, LineConfig config, CallRouter& router, PacketRouter& packetRouter)
    : scheduler_(scheduler), config_(std::move(config)),
      channels_{BChannelPort(scheduler, config_, 1, observers_), BChannelPort(scheduler, config_, 2, observers_)},
      calls_(scheduler, CallConfigOf(config_), router, {&channels_[0], &channels_[1]}),
      packets_(scheduler, config_.packetLayer, packetRouter), linkUsers_(calls_, packets_),
      links_(scheduler, LinkConfigOf(config_), [this](std::vector<std::uint8_t> frame) { FromLinks(std::move(frame)); },
             linkUsers_) {
  // links_ needs its users when it is built, and the users need links_, so they are given it
  // afterwards.
  calls_.AttachDataLinks(links_);
  packets_.AttachDataLinks(links_);
  muted_ = config_.faults.muteLapd;
  for (const DFrameFault& fault : config_.faults.dChannel) ArmFault(fault);
  for (const BChannelFault& fault : config_.faults.bChannel) ArmFault(fault);
}

// The scheduled actions hold `this`, so none may stay in the scheduler once the port is gone.
LinePort::~LinePort() {
  for (Scheduler::EventId id : later_) scheduler_.Cancel(id);
  if (idleTimer_) scheduler_.Cancel(*idleTimer_);
}

void LinePort::AddObserver(FrameObserver* observer) {
  observers_.push_back(observer);
  // The B channel ports were handed observers_ at construction and are told after the list has
  // changed.
  for (BChannelPort& channel : channels_) channel.Listen();
}

void LinePort::RemoveObserver(FrameObserver* observer) {
  std::erase(observers_, observer);
  for (BChannelPort& channel : channels_) channel.Listen();
}

void LinePort::ArmFault(const DFrameFault& fault) {
  if (!FaultGoesTo(fault.action, fault.direction))
    throw std::invalid_argument(config_.name + ": " + DescribeFault(fault) + " cannot go that way");
  faults_.Arm(fault);
}

// From the terminals --------------------------------------------------------

void LinePort::ReceiveFrame(std::span<const std::uint8_t> frame) {
  RestartIdleTimer();
  // Comes before the fault lookup, so an ignored frame does not use up an armed fault.
  if (muted_) {
    ++ignoredWhileMuted_;
    Observe(false, frame, IGNORED_WHILE_MUTED);
    return;
  }
  std::optional<DFrameFault> fault = faults_.Next(FaultDirection::ToNetwork);
  if (fault && fault->action == DFrameFaultAction::Delay) {
    // `frame` is only a view of the caller's octets, so a frame held back needs its own copy.
    // Observers see it when the delay ends, not when it arrived.
    Later(fault->duration, [this, copy = std::vector<std::uint8_t>(frame.begin(), frame.end()), fault] {
      Handle(copy, fault);
    });
    return;
  }
  Handle(frame, fault);
}

void LinePort::Handle(std::span<const std::uint8_t> frame, const std::optional<DFrameFault>& fault) {
  std::string note = fault ? DescribeFault(*fault) : std::string();
  Observe(false, frame, note);
  // A delayed frame has served its delay by the time it gets here and is received like any other.
  if (!fault || fault->action == DFrameFaultAction::Delay) {
    links_.Receive(frame);
    return;
  }
  switch (fault->action) {
    case DFrameFaultAction::FrameReject:
    case DFrameFaultAction::FrameRejectShort:
      // The frame itself never reaches links_; only the reject goes back, if one can be made for
      // it. The reject passes Transmit and so can meet a fault armed for the other direction.
      if (auto reject = links_.FrameRejectFor(frame, fault->action == DFrameFaultAction::FrameRejectShort))
        Transmit(std::move(*reject), std::string(FRAME_REJECT_SENT));
      return;
    case DFrameFaultAction::ReceiverBusy:
      // The link is made busy before the frame is handed over, so this frame already meets the
      // busy receiver. A frame that cannot be decoded names no link and is just passed on.
      if (LapdDecoded decoded = DecodeLapdFrame(frame); decoded.frame)
        links_.SetReceiverBusy(decoded.frame->sapi, decoded.frame->tei, fault->duration);
      links_.Receive(frame);
      return;
    default:
      return;  // dropped
  }
}

void LinePort::Layer1Activated() {
  // Must be set before the queue is emptied: Deliver puts frames back into waiting_ while the line
  // is inactive, and the loop would never end. The waiting frames met their faults in Transmit and
  // are not put through them again.
  active_ = true;
  activationAsked_ = false;
  RestartIdleTimer();
  while (!waiting_.empty() && side_ != nullptr) {
    Waiting frame = std::move(waiting_.front());
    waiting_.pop_front();
    Deliver(std::move(frame.frame), frame.fault, std::move(frame.note));
  }
}

void LinePort::Layer1Deactivated() {
  active_ = false;
  if (idleTimer_) scheduler_.Cancel(*idleTimer_);
  idleTimer_.reset();
  // Told last, when active_ is already false, so a frame the links send in response waits for
  // layer 1. Frames already in waiting_ stay there.
  links_.Layer1Deactivated();
}

// To the terminals ------------------------------------------------------------

void LinePort::SendFrame(std::vector<std::uint8_t> frame) { Transmit(std::move(frame), {}); }

void LinePort::SendUnitData(std::uint8_t sapi, std::uint8_t tei, std::vector<std::uint8_t> info) {
  LapdFrame frame = NetworkCommand(sapi, tei, FrameType::UI, false);
  frame.info = std::move(info);
  Transmit(EncodeLapdFrame(frame), {});
}

void LinePort::SendData(std::uint8_t sapi, std::uint8_t tei, std::vector<std::uint8_t> info) {
  // Goes through links_, so unlike SendUnitData it is subject to the mute.
  links_.DataRequest(sapi, tei, std::move(info));
}

void LinePort::SendQ931(std::uint8_t tei, const Q931Message& message, Delivery delivery) {
  if (delivery == Delivery::UnitData) {
    SendUnitData(SAPI_SIGNALLING, tei, EncodeQ931(message));
  } else {
    SendData(SAPI_SIGNALLING, tei, EncodeQ931(message));
  }
}

void LinePort::FromLinks(std::vector<std::uint8_t> frame) {
  // A withheld frame is counted and shown to the observers, but neither uses up a fault nor
  // restarts the idle timer.
  if (muted_) {
    ++withheldWhileMuted_;
    Observe(true, frame, WITHHELD_WHILE_MUTED);
    return;
  }
  Transmit(std::move(frame), {});
}

void LinePort::Transmit(std::vector<std::uint8_t> frame, std::string note) {
  RestartIdleTimer();
  std::optional<DFrameFault> fault = faults_.Next(FaultDirection::ToTerminal);
  if (!fault) {
    Deliver(std::move(frame), ReceiveFault::None, std::move(note));
    return;
  }
  // The fault's description replaces any note the caller gave.
  note = DescribeFault(*fault);
  switch (fault->action) {
    case DFrameFaultAction::Drop:
      Observe(true, frame, note);
      return;
    case DFrameFaultAction::Delay:
      // Later frames are not held up and can overtake this one: delayed by 50 ms at time 0, it
      // goes out after a frame sent at 10 ms.
      Later(fault->duration, [this, frame = std::move(frame), note = std::move(note)]() mutable {
        Deliver(std::move(frame), ReceiveFault::None, std::move(note));
      });
      return;
    default:
      Deliver(std::move(frame), ReceiveFaultOf(fault->action), std::move(note));
      return;
  }
}

void LinePort::Deliver(std::vector<std::uint8_t> frame, ReceiveFault fault, std::string note) {
  if (active_ && side_ != nullptr) {
    Observe(true, frame, note);
    side_->TransmitFrame(std::move(frame), fault);
    return;
  }
  // Queued and marked before the line is asked, so that a line which activates from inside
  // ActivateLayer1 finds the frame waiting and clears the mark again. The mark keeps further
  // frames from repeating the request. Observers see a waiting frame only when it is sent.
  waiting_.push_back({std::move(frame), fault, std::move(note)});
  if (side_ != nullptr && !activationAsked_) {
    activationAsked_ = true;
    side_->ActivateLayer1();
  }
}

void LinePort::Observe(bool fromNetwork, std::span<const std::uint8_t> frame, std::string_view fault) {
  ObservedDFrame observed{config_, fromNetwork, scheduler_.Now(), frame, fault};
  for (FrameObserver* observer : observers_) observer->DFrameSeen(observed);
}

void LinePort::Later(SimTime delay, std::function<void()> action) {
  // The id is known only once ScheduleAfter has returned, so the action shares a slot that is
  // filled afterwards and uses it to take itself out of later_. This relies on the scheduler not
  // running the action inside ScheduleAfter, even for a delay of 0.
  auto id = std::make_shared<Scheduler::EventId>(0);
  *id = scheduler_.ScheduleAfter(delay, [this, id, action = std::move(action)] {
    later_.erase(*id);
    action();
  });
  later_.insert(*id);
}

// Idle line -----------------------------------------------------------------

void LinePort::RestartIdleTimer() {
  // An idle time of 0 keeps the line up for good, and an inactive line has nothing to let go.
  // Otherwise the old timer is cancelled first, so at most one is pending.
  if (config_.idleDeactivation == 0 || !active_) return;
  if (idleTimer_) scheduler_.Cancel(*idleTimer_);
  idleTimer_ = scheduler_.ScheduleAfter(config_.idleDeactivation, [this] {
    // Forgets the event that has just fired, so a restart from IdleTimerExpired does not cancel a
    // spent id.
    idleTimer_.reset();
    IdleTimerExpired();
  });
}

void LinePort::IdleTimerExpired() {
  // A call keeps the line, however quiet its D channel.
  if (!calls_.Calls().empty()) {
    RestartIdleTimer();
    return;
  }
  // active_ stays true until the line answers with Layer1Deactivated.
  if (side_ != nullptr) side_->DeactivateLayer1();
}

}  // namespace sim::network
