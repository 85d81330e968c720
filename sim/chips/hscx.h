// The HSCX (SAB 82525) as the host and the S0 line see it: channel A at
// registers 0x00-0x3F, channel B at 0x40-0x7F, one interrupt output for both.
// Channel B's ISTA carries channel A's summary (ICA, EXA) and its own EXB.
// While a channel is powered up it uses its B-channel time slot 8,000 times a
// second of scheduler time.
#pragma once

#include <array>
#include <cstddef>

#include "core/scheduler.h"
#include "chip_bus.h"
#include "hscx_channel.h"
#include "hscx_line.h"
#include "receive_fault.h"

namespace sim {

struct HscxSettings {
  // Octets per FIFO block: 32, or 64 on the local-bus boards.
  std::size_t fifoBlock = 32;
  // VSTR low nibble: 0 VA1, 2 VA2, 4 VA3, 5 V2.1.
  UCHAR version = 0x05;
};

class Hscx : public ChipBus {
 public:
  // Channel B's ISTA summary bits.
  static constexpr UCHAR ICA = 0x04;
  static constexpr UCHAR EXA = 0x02;
  static constexpr UCHAR EXB = 0x01;
  static constexpr UCHAR kChannelB = 0x40;

  static constexpr SimTime kOctetTime = kSecond / 8000;

  explicit Hscx(Scheduler& clock, HscxSettings settings = {});
  ~Hscx() override;
  Hscx(const Hscx&) = delete;
  Hscx& operator=(const Hscx&) = delete;

  UCHAR Read(UCHAR reg) override;
  void Write(UCHAR reg, UCHAR value) override;
  void SetReset(bool held) override;
  void ConnectInterrupt(InterruptOutput output) override;
  bool InterruptAsserted() const override { return irqLevel_; }
  void SetAnswering(bool answering) override;

  // For boards that report each channel in a status register of their own:
  // the channel has unmasked ISTA bits or EXIR bits.
  bool ChannelPending(HscxChannelId channel) const;

  void AttachLine(HscxLine* line) { line_ = line; }

  void InjectTransmitUnderrun(HscxChannelId channel);
  void InjectCollision(HscxChannelId channel);
  void InjectReceiveFault(HscxChannelId channel, ReceiveFault fault);

 private:
  HscxChannel& Channel(HscxChannelId id) { return channels_[static_cast<std::size_t>(id)]; }
  const HscxChannel& Channel(HscxChannelId id) const {
    return channels_[static_cast<std::size_t>(id)];
  }
  UCHAR VisibleIstaA() const;
  UCHAR VisibleIstaB() const;
  void ResetState();
  void EnsureClock();
  void Tick();
  // Both channels' exchange in one time slot; false when neither is clocked.
  bool RunSlot(SimTime slot);
  void UpdateInterrupt();

  Scheduler& clock_;
  HscxLine* line_ = nullptr;
  InterruptOutput output_;
  bool irqLevel_ = false;
  bool held_ = false;
  bool answering_ = true;
  std::array<HscxChannel, 2> channels_;
  Scheduler::EventId tickEvent_ = 0;
  SimTime nextTick_ = 0;
};

}  // namespace sim
