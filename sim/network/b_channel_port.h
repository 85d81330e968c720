// The line's side of one B channel. The line hands over the octets the
// terminal sent and takes the octets for the terminal at its own pace; the
// exchange joins the port to the other end of the call.
//
// Tests reach the channel through its tap: what the network side received
// (octets and HDLC frames, recorded while the tap is open) and octets or
// frames injected towards the terminal, also when no call holds the channel.
// The HDLC frames of both directions go to the observers as the channel's
// capture kind says; faults armed on the channel act on either direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "core/scheduler.h"
#include "b_channel_stream.h"
#include "capture_types.h"
#include "frame_observer.h"
#include "line_config.h"
#include "line_network.h"
#include "octet_endpoint.h"

namespace sim::network {

class BChannelPort : public OctetEndpoint, public BChannelNetwork {
 public:
  // `observers` is the line's list, which may grow later.
  BChannelPort(Scheduler& scheduler, const LineConfig& line, std::uint8_t channel,
               const std::vector<FrameObserver*>& observers);

  // Octets the terminal sent on this channel; lost when nothing is joined,
  // as on an idle channel.
  void FromTerminal(std::span<const std::uint8_t> octets) override;
  // Fills `out` from what waits for the terminal; returns how many octets it took.
  std::size_t ToTerminal(std::span<std::uint8_t> out) override;
  // The channel is given back: what still waits belongs to the old call.
  void Release();

  void Deliver(std::span<const std::uint8_t> octets) override;

  void SetCapture(BChannelCapture kind);
  BChannelCapture Capture() const { return capture_; }

  // The tap. Opening it starts recording afresh.
  void OpenTap();
  void CloseTap();
  std::vector<std::uint8_t> TakeReceivedOctets();
  std::vector<HdlcFrame> TakeReceivedFrames();
  void InjectOctets(std::span<const std::uint8_t> octets) { toTerminal_.Pass(octets); }
  void InjectFrame(std::span<const std::uint8_t> frame);

  void ArmFault(const BChannelFault& fault);
  int Fired(FaultDirection direction, BChannelFaultAction action) const;

  // Frames are looked for only where someone takes them: the capture of a
  // channel whose kind is known, or the open tap. The line calls this when
  // its observers change.
  void Listen();

 private:
  void Observe(bool fromNetwork, const HdlcFrame& frame, std::string_view fault);

  Scheduler& scheduler_;
  const LineConfig& line_;
  std::uint8_t channel_;
  const std::vector<FrameObserver*>& observers_;
  BChannelCapture capture_;
  bool tapOpen_ = false;
  std::vector<std::uint8_t> tapOctets_;
  std::vector<HdlcFrame> tapFrames_;
  std::deque<std::uint8_t> waiting_;  // for the terminal
  BChannelStream toTerminal_;
  BChannelStream toNetwork_;
};

}  // namespace sim::network
