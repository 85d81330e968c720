// An S0 bus: one or more terminals (each an ISAC-S and HSCX pair) on one
// side, the network's line port on the other. The line runs layer 1 as the
// network termination does (INFO states shown at each ISAC as C/I
// indications), carries D-channel frames whole while layer 1 is active (every
// terminal hears every frame of the network, and every terminal's frame
// reaches the network), and joins each terminal's HSCX channels to the two B
// channels of the port.
//
// Locking. The line has one mutex of its own and holds it only over its own
// members, never while it calls a terminal or the network's signalling side.
// - The chips call the line (Tap) with their board's lock held, from any
//   thread: a CIX0 write comes from the thread that wrote the register. The
//   line records what came and schedules its own event for the rest.
// - The line's events run on the scheduler's thread with no lock held; they
//   call the port, and each terminal through TerminalSide, which takes that
//   terminal's board lock. So the order is always board lock, then line lock.
// - The B-channel octet exchange comes from the HSCX's clock event, so on the
//   scheduler's thread as well; it moves octets to and from the port's B
//   channel buffers under the line lock, which is safe because those buffers
//   never call back into a line. The network is thus only ever touched on
//   the scheduler's thread.
// Terminals are connected before the clock runs and stay for the line's life.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "b_channel_bus.h"
#include "bus_activation.h"
#include "chips/hscx_line.h"
#include "chips/isac_line.h"
#include "core/scheduler.h"
#include "line_settings.h"
#include "network/line_network.h"
#include "terminal_side.h"

namespace sim::line {

class S0Line : public network::LineSide {
 public:
  // Where one terminal's chips meet the bus; attach the ISAC and the HSCX to it.
  class Tap : public IsacLine, public HscxLine {
   public:
    Tap(S0Line& line, std::size_t index) : line_(line), index_(index) {}
    void OnCommand(UCHAR code) override { line_.Command(index_, code); }
    void OnFrame(std::span<const UCHAR> frame) override { line_.FrameFromTerminal(frame); }
    UCHAR ExchangeOctet(HscxChannelId channel, SimTime at, UCHAR sent) override {
      return line_.ExchangeOctet(channel, at, sent);
    }

   private:
    S0Line& line_;
    std::size_t index_;
  };

  S0Line(Scheduler& clock, network::LineNetwork& port, LineSettings settings = {});
  ~S0Line() override;
  S0Line(const S0Line&) = delete;
  S0Line& operator=(const S0Line&) = delete;

  Tap& Connect(TerminalSide& terminal);

  // The network termination's own moves, for the exchange and for tests.
  void Deactivate() { Post(BusEvent::NetworkDeactivate); }
  void LoseFraming() { Post(BusEvent::TerminalsLoseFraming); }
  void LoseTerminalFraming() { Post(BusEvent::NetworkLosesFraming); }

  BusState State() const;
  // D-channel frames that met a bus not active and were lost, both ways.
  std::size_t FramesLost() const;

  // network::LineSide
  void TransmitFrame(std::vector<std::uint8_t> frame, ReceiveFault fault) override;
  void ActivateLayer1() override { Post(BusEvent::NetworkActivate); }
  void DeactivateLayer1() override { Deactivate(); }

 private:
  struct Terminal {
    TerminalSide* side;
    std::unique_ptr<Tap> tap;
    bool priority10 = false;
  };
  // What reaches the line, in the order it came.
  struct Input {
    enum class Kind : std::uint8_t { Event, FrameUp, FrameDown } kind;
    BusEvent event = BusEvent::Step;
    std::vector<std::uint8_t> frame;
    ReceiveFault fault = ReceiveFault::None;
  };
  // What the line does once its lock is released, in order.
  struct Output {
    enum class Kind : std::uint8_t { Indicate, PortActivated, PortDeactivated, FrameUp, FrameDown } kind;
    std::vector<UCHAR> codes;  // Indicate: one per terminal
    std::vector<std::uint8_t> frame;
    ReceiveFault fault = ReceiveFault::None;
  };

  // From the chips, under their board's lock.
  void Command(std::size_t terminal, UCHAR code);
  void FrameFromTerminal(std::span<const UCHAR> frame);
  UCHAR ExchangeOctet(HscxChannelId channel, SimTime at, UCHAR sent);

  // Line lock held.
  void Post(BusEvent event);
  void PostLocked(Input input);
  void Apply(const Input& input, std::vector<Output>& out);
  void Move(const BusRow& row, std::vector<Output>& out);
  void ArmStep(StepTimer timer);
  std::vector<UCHAR> CodesLocked() const;

  // The line's own event.
  void Run();

  Scheduler& clock_;
  network::LineNetwork& port_;
  const LineSettings settings_;

  mutable std::mutex mutex_;
  std::vector<Terminal> terminals_;
  BusState state_ = BusState::Deactivated;
  BusSignal signal_ = BusSignal::Deactivated;
  bool portActive_ = false;
  std::deque<Input> inbox_;
  bool runScheduled_ = false;
  Scheduler::EventId runEvent_ = 0;
  Scheduler::EventId stepEvent_ = 0;
  std::uint64_t stepGeneration_ = 0;
  std::size_t framesLost_ = 0;
  std::array<BChannelBus, 2> bChannels_;
};

}  // namespace sim::line
