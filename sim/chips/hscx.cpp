/*
 * Puts two HSCX channels behind one register window, one interrupt output and one slot clock. A
 * host access is routed to a channel by its address, and the interrupt level is worked out again
 * afterwards. A write can also start the clock, which then lets each powered-up channel send and
 * receive one octet per slot until neither is powered up.
 */
#include "hscx.h"

#include <utility>

namespace sim {
namespace {

constexpr UCHAR kOffsetMask = 0x3F;
constexpr std::array<HscxChannelId, 2> kChannels{HscxChannelId::A, HscxChannelId::B};

}  // namespace

Hscx::Hscx(Scheduler& clock, HscxSettings settings)
    : clock_(clock),
      channels_{HscxChannel(settings.fifoBlock, settings.version),
                HscxChannel(settings.fifoBlock, settings.version)} {
  ResetState();
}

// The scheduled tick captures `this`, so it must not outlive the object.
Hscx::~Hscx() { clock_.Cancel(tickEvent_); }

void Hscx::ResetState() {
  clock_.Cancel(tickEvent_);
  // Zero stands for no tick scheduled; EnsureClock would refuse to restart the clock on a stale
  // id.
  tickEvent_ = 0;
  for (HscxChannel& channel : channels_) channel.Reset();
}

void Hscx::SetReset(bool held) {
  held_ = held;
  if (held) ResetState();
  UpdateInterrupt();
}

void Hscx::ConnectInterrupt(InterruptOutput output) {
  output_ = std::move(output);
  // A new output is taken to start low, so it is called at once if an interrupt is already
  // pending.
  irqLevel_ = false;
  UpdateInterrupt();
}

void Hscx::SetAnswering(bool answering) {
  answering_ = answering;
  UpdateInterrupt();
}

// Masked sources are not shown; they stay pending until unmasked.
UCHAR Hscx::VisibleIstaA() const {
  const HscxChannel& a = Channel(HscxChannelId::A);
  return static_cast<UCHAR>(a.RawIsta() & ~a.Mask() & HscxChannel::kOwnBits);
}

// Channel B's mask covers the summary bits too, so it can hide channel A from the interrupt
// output. Channel A's own mask affects ICA but not EXA.
UCHAR Hscx::VisibleIstaB() const {
  const HscxChannel& b = Channel(HscxChannelId::B);
  UCHAR all = b.RawIsta() & HscxChannel::kOwnBits;
  if (VisibleIstaA()) all |= ICA;
  if (Channel(HscxChannelId::A).HasExir()) all |= EXA;
  if (b.HasExir()) all |= EXB;
  return static_cast<UCHAR>(all & ~b.Mask());
}

bool Hscx::ChannelPending(HscxChannelId channel) const {
  if (channel == HscxChannelId::A) return VisibleIstaA() || Channel(channel).HasExir();
  // ICA and EXA are left out, so channel A's events do not make channel B look pending.
  return (VisibleIstaB() & (HscxChannel::kOwnBits | EXB)) != 0;
}

void Hscx::UpdateInterrupt() {
  bool level = answering_ && !held_ && VisibleIstaB() != 0;
  if (level == irqLevel_) return;
  irqLevel_ = level;
  if (output_) output_(level);
}

UCHAR Hscx::Read(UCHAR reg) {
  if (!answering_) return 0xFF;
  // Register 0x61 has bit 0x40 set, so it reaches channel B at offset 0x21.
  HscxChannelId id = (reg & kChannelB) ? HscxChannelId::B : HscxChannelId::A;
  UCHAR offset = reg & kOffsetMask;
  UCHAR value;
  if (offset == HscxChannel::kIstaOffset) {
    // Reading ISTA A also clears ICA, which only reflects channel A's bits.
    value = id == HscxChannelId::A ? VisibleIstaA() : VisibleIstaB();
    // Only the bits just reported are cleared; masked ones stay pending. The summary bits are not
    // stored but derived on each read.
    Channel(id).ClearIsta(value & HscxChannel::kOwnBits);
  } else {
    value = Channel(id).Read(offset);
  }
  UpdateInterrupt();
  return value;
}

void Hscx::Write(UCHAR reg, UCHAR value) {
  if (!answering_ || held_) return;
  HscxChannelId id = (reg & kChannelB) ? HscxChannelId::B : HscxChannelId::A;
  Channel(id).Write(reg & kOffsetMask, value);
  EnsureClock();
  UpdateInterrupt();
}

void Hscx::EnsureClock() {
  if (tickEvent_) return;
  if (!Channel(HscxChannelId::A).Clocked() && !Channel(HscxChannelId::B).Clocked()) return;
  nextTick_ = clock_.Now() + kOctetTime;
  tickEvent_ = clock_.ScheduleAt(nextTick_, [this] { Tick(); });
}

// Slot after slot; where nothing else would run between two slots (no
// interrupt raised, no other event due), the next one runs in the same event.
void Hscx::Tick() {
  // The event has fired, so its id is dropped. If no channel is clocked the id stays zero, and a
  // later write can start the clock again.
  tickEvent_ = 0;
  do {
    const bool clocked = RunSlot(nextTick_);
    UpdateInterrupt();
    if (!clocked) return;
    // Keep the slot phase: the next slot is one octet time after this one.
    nextTick_ += kOctetTime;
  } while (clock_.ContinueAt(nextTick_));
  tickEvent_ = clock_.ScheduleAt(nextTick_, [this] { Tick(); });
}

bool Hscx::RunSlot(SimTime slot) {
  bool clocked = false;
  for (HscxChannelId id : kChannels) {
    HscxChannel& channel = Channel(id);
    if (!channel.Clocked()) continue;
    clocked = true;
    UCHAR sent = channel.TransmitSlot();
    // Without a line the channel still runs and receives 0xFF.
    channel.ReceiveSlot(line_ ? line_->ExchangeOctet(id, slot, sent) : 0xFF);
  }
  return clocked;
}

void Hscx::InjectTransmitUnderrun(HscxChannelId channel) {
  Channel(channel).InjectTransmitUnderrun();
}

void Hscx::InjectCollision(HscxChannelId channel) { Channel(channel).InjectCollision(); }

void Hscx::InjectReceiveFault(HscxChannelId channel, ReceiveFault fault) {
  Channel(channel).InjectReceiveFault(fault);
}

}  // namespace sim
