// Where a line meets the exchange. The line hands the port the D-channel
// frames the terminals send and tells it when layer 1 comes and goes; the
// port gives the line the frames for the terminals, asks it to activate
// layer 1 when a call arrives for an idle line (and to let it go once the
// line has been idle as long as configured), and offers one octet
// connection per B channel for the line to pace.
//
// Tests script the network here: any frame or Q.931 message to the line,
// faults on its D channel, its data links and its B channels. Every frame
// that crosses the port goes to the observers, with the fault it met.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "chips/receive_fault.h"
#include "core/scheduler.h"
#include "b_channel_port.h"
#include "call_control.h"
#include "d_channel_faults.h"
#include "data_link_layer.h"
#include "frame_observer.h"
#include "line_config.h"
#include "line_network.h"
#include "packet_handler.h"
#include "q931_message.h"

namespace sim::network {

class LinePort : public LineNetwork {
  // Call control takes the signalling links, the packet handler the packet links.
  class LinkUsers : public DataLinkUser {
   public:
    LinkUsers(CallControl& calls, PacketHandler& packets) : calls_(calls), packets_(packets) {}
    void DlEstablished(std::uint8_t sapi, std::uint8_t tei) override;
    void DlReleased(std::uint8_t sapi, std::uint8_t tei) override;
    void DlData(std::uint8_t sapi, std::uint8_t tei, std::span<const std::uint8_t> message) override;

   private:
    CallControl& calls_;
    PacketHandler& packets_;
  };

 public:
  // Throws std::invalid_argument for a fault the configuration lays that cannot be.
  LinePort(Scheduler& scheduler, LineConfig config, CallRouter& router, PacketRouter& packetRouter);
  ~LinePort() override;
  LinePort(const LinePort&) = delete;
  LinePort& operator=(const LinePort&) = delete;

  // LineNetwork
  void Attach(LineSide* side) override { side_ = side; }
  void ReceiveFrame(std::span<const std::uint8_t> frame) override;
  void Layer1Activated() override;
  void Layer1Deactivated() override;
  bool Layer1Active() const { return active_; }
  // Channel 1 or 2.
  BChannelPort& BChannel(std::uint8_t channel) override { return channels_.at(channel - 1); }

  void AddObserver(FrameObserver* observer);
  void RemoveObserver(FrameObserver* observer);
  const LineConfig& Config() const { return config_; }
  CallControl& Calls() { return calls_; }
  DataLinkLayer& DataLinks() { return links_; }
  PacketHandler& Packets() { return packets_; }

  // Frames from the network to the line on a test's word; they meet the
  // faults and reach the observers as the network's own frames do.
  void SendFrame(std::vector<std::uint8_t> frame);
  // A UI command with `info` to `tei` (TEI_GROUP: every terminal).
  void SendUnitData(std::uint8_t sapi, std::uint8_t tei, std::vector<std::uint8_t> info);
  // `info` as the next I frame of the link, which is established first when it is not.
  void SendData(std::uint8_t sapi, std::uint8_t tei, std::vector<std::uint8_t> info);
  // A call control message built by the network's own codec, on SAPI 0: as
  // the next I frame of the link to `tei`, or as a UI frame.
  enum class Delivery : std::uint8_t { IFrame, UnitData };
  void SendQ931(std::uint8_t tei, const Q931Message& message, Delivery delivery = Delivery::IFrame);

  // Faults. Throws std::invalid_argument for a D-channel fault in a
  // direction it cannot take.
  void ArmFault(const DFrameFault& fault);
  void ArmFault(const BChannelFault& fault) { BChannel(fault.channel).ArmFault(fault); }
  void MuteLapd(bool muted) { muted_ = muted; }
  bool LapdMuted() const { return muted_; }
  // How often each D-channel fault fired; frames the muted LAPD ignored and withheld.
  int Fired(DFrameFaultAction action) const { return faults_.Fired(action); }
  int IgnoredWhileMuted() const { return ignoredWhileMuted_; }
  int WithheldWhileMuted() const { return withheldWhileMuted_; }

 private:
  struct Waiting {
    std::vector<std::uint8_t> frame;
    ReceiveFault fault;
    std::string note;
  };

  void Handle(std::span<const std::uint8_t> frame, const std::optional<DFrameFault>& fault);
  void FromLinks(std::vector<std::uint8_t> frame);
  void Transmit(std::vector<std::uint8_t> frame, std::string note);
  void Deliver(std::vector<std::uint8_t> frame, ReceiveFault fault, std::string note);
  void Observe(bool fromNetwork, std::span<const std::uint8_t> frame, std::string_view fault);
  void Later(SimTime delay, std::function<void()> action);
  void RestartIdleTimer();
  void IdleTimerExpired();

  Scheduler& scheduler_;
  LineConfig config_;
  LineSide* side_ = nullptr;
  bool active_ = false;
  bool activationAsked_ = false;
  std::deque<Waiting> waiting_;  // frames held until layer 1 is up
  std::vector<FrameObserver*> observers_;
  std::array<BChannelPort, 2> channels_;
  CallControl calls_;
  PacketHandler packets_;
  LinkUsers linkUsers_;
  DataLinkLayer links_;
  DChannelFaults faults_;
  bool muted_ = false;
  int ignoredWhileMuted_ = 0;
  int withheldWhileMuted_ = 0;
  std::set<Scheduler::EventId> later_;
  std::optional<Scheduler::EventId> idleTimer_;
};

}  // namespace sim::network
