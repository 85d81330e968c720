// The network's own RESTART: one B channel (restart class 0 with the
// channel's identification) or the whole interface (class 7), with the
// global call reference, repeated under T316 until the terminal answers
// RESTART ACKNOWLEDGE or the repeats are used up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/scheduler.h"
#include "q931_message.h"

namespace sim::network {

constexpr std::uint8_t RESTART_CLASS_CHANNELS = 0;
constexpr std::uint8_t RESTART_CLASS_ALL_INTERFACES = 7;

class NetworkRestarts {
 public:
  using SendMessage = std::function<void(std::uint8_t tei, const Q931Message& message)>;

  // `repeats`: how often an unanswered RESTART goes out again, T316 apart.
  NetworkRestarts(Scheduler& scheduler, SimTime t316, int repeats, SendMessage send);
  ~NetworkRestarts();
  NetworkRestarts(const NetworkRestarts&) = delete;
  NetworkRestarts& operator=(const NetworkRestarts&) = delete;

  // RESTART of channel 1 or 2, or of the interface (0), to `tei`.
  void Restart(std::uint8_t tei, std::uint8_t channel);
  // RESTART ACKNOWLEDGE from `tei`: ends the restart it answers; false when it answers none.
  bool Acknowledged(std::uint8_t tei, const Q931Message& acknowledge);

  std::size_t Pending() const { return pending_.size(); }
  // Restarts that stayed unanswered after every repeat.
  int GivenUp() const { return givenUp_; }

 private:
  struct Outstanding {
    std::uint8_t tei;
    std::uint8_t channel;
    int sent;
    Scheduler::EventId timer;
  };
  void Send(Outstanding& entry);
  void T316Expired(std::uint8_t tei, std::uint8_t channel);

  Scheduler& scheduler_;
  SimTime t316_;
  int repeats_;
  SendMessage send_;
  std::vector<Outstanding> pending_;
  int givenUp_ = 0;
};

// The RESTART message for `channel` (0: the interface).
Q931Message RestartMessage(std::uint8_t channel);

}  // namespace sim::network
