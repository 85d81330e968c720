/*
 * Keeps a list of unanswered restarts, at most one for each pair of TEI and channel. Sending arms
 * T316, and its expiry looks the entry up again by that pair to repeat it or give it up. An
 * acknowledgement removes the entry it names and cancels its timer.
 */
#include "network_restarts.h"

#include <algorithm>
#include <utility>

#include "q931_elements.h"

namespace sim::network {

Q931Message RestartMessage(std::uint8_t channel) {
  Q931Message restart = MakeMessage(MT_RESTART, 0, false);
  if (channel != 0) restart.Add(IE_CHANNEL_IDENTIFICATION, EncodeChannelIdentification({true, false, channel}));
  std::uint8_t restartClass = channel != 0 ? RESTART_CLASS_CHANNELS : RESTART_CLASS_ALL_INTERFACES;
  // Bit 0x80 marks the element's last octet, so class 0 goes out as 80 and class 7 as 87.
  restart.Add(IE_RESTART_INDICATOR, {static_cast<std::uint8_t>(0x80 | restartClass)});
  return restart;
}

NetworkRestarts::NetworkRestarts(Scheduler& scheduler, SimTime t316, int repeats, SendMessage send)
    : scheduler_(scheduler), t316_(t316), repeats_(repeats), send_(std::move(send)) {}

NetworkRestarts::~NetworkRestarts() {
  // The timer callbacks hold a pointer to this object and must not outlive it.
  for (const Outstanding& restart : pending_) scheduler_.Cancel(restart.timer);
}

void NetworkRestarts::Restart(std::uint8_t tei, std::uint8_t channel) {
  auto same = std::find_if(pending_.begin(), pending_.end(),
                           [&](const Outstanding& p) { return p.tei == tei && p.channel == channel; });
  // A new request starts the count afresh. Left running, the old timer would find the new entry by
  // its TEI and channel and repeat it too early.
  if (same != pending_.end()) {
    scheduler_.Cancel(same->timer);
    pending_.erase(same);
  }
  pending_.push_back({tei, channel, 0, 0});
  Send(pending_.back());
}

void NetworkRestarts::Send(Outstanding& entry) {
  ++entry.sent;
  // Copies, because the vector may move or drop the entry before the timer fires. The timer is
  // armed before sending, so an acknowledgement that arrives within send_ can already cancel it;
  // entry is not touched after that call.
  std::uint8_t tei = entry.tei, channel = entry.channel;
  entry.timer = scheduler_.ScheduleAfter(t316_, [this, tei, channel] { T316Expired(tei, channel); });
  send_(tei, RestartMessage(channel));
}

void NetworkRestarts::T316Expired(std::uint8_t tei, std::uint8_t channel) {
  auto found = std::find_if(pending_.begin(), pending_.end(),
                            [&](const Outstanding& p) { return p.tei == tei && p.channel == channel; });
  if (found == pending_.end()) return;
  // With two repeats, the expiries after the first and second sending send again, and the one
  // after the third gives up.
  if (found->sent > repeats_) {
    ++givenUp_;
    pending_.erase(found);
    return;
  }
  Send(*found);
}

bool NetworkRestarts::Acknowledged(std::uint8_t tei, const Q931Message& acknowledge) {
  const InformationElement* indicator = acknowledge.Find(IE_RESTART_INDICATOR);
  std::optional<std::uint8_t> restartClass = indicator ? DecodeRestartClass(indicator->contents) : std::nullopt;
  if (!restartClass) return false;
  std::uint8_t channel = 0;
  if (*restartClass == RESTART_CLASS_CHANNELS) {
    const InformationElement* element = acknowledge.Find(IE_CHANNEL_IDENTIFICATION);
    std::optional<ChannelIdentification> named = element ? DecodeChannelIdentification(element->contents) : std::nullopt;
    // Selections 0 (no channel) and 3 (any channel) name no single B channel; a 0 let through
    // would match a restart of the whole interface.
    if (!named || named->selection == 0 || named->selection == 3) return false;
    channel = named->selection;
  } else if (*restartClass != RESTART_CLASS_ALL_INTERFACES) {
    return false;
  }
  auto found = std::find_if(pending_.begin(), pending_.end(),
                            [&](const Outstanding& p) { return p.tei == tei && p.channel == channel; });
  if (found == pending_.end()) return false;
  scheduler_.Cancel(found->timer);
  pending_.erase(found);
  return true;
}

}  // namespace sim::network
