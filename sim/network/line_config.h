// Everything the network holds about one line: its name and numbers, its
// data links, its call control, how it treats an idle line, what its B
// channels are captured as, and the faults laid on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "call_information.h"
#include "capture_types.h"
#include "fault_rules.h"
#include "lapd_link.h"
#include "network_call.h"
#include "packet_call_end.h"
#include "protocol_variant.h"
#include "spid_procedures.h"

namespace sim::network {

struct LineConfig {
  std::string name;
  std::vector<std::string> numbers;
  // One terminal on TEI 0 and no TEI management.
  bool pointToPoint = false;
  // TEIs 0..63 that terminals on a multipoint line may use without asking.
  std::vector<std::uint8_t> fixedTeis;
  ProtocolVariant variant = ProtocolVariant::Dss1;
  LapdParameters signalling{};  // SAPI 0
  CallTimers timers{};
  // The SPIDs the terminals may give, and how the network answers each.
  std::vector<SpidSetting> spids{};
  LapdParameters packet{1 * kSecond, 10 * kSecond, 3, 3};  // SAPI 16
  // The network lets layer 1 go after the line has had no call and no
  // D-channel frame for this long; 0: never.
  SimTime idleDeactivation = 0;
  std::array<BChannelCapture, 2> bCapture{BChannelCapture::Hdlc, BChannelCapture::Hdlc};
  LineFaults faults{};
  OverlapSending overlapSending{};
  OfferedChannel offeredChannel = OfferedChannel::Exclusive;
  // Only on a point-to-point line.
  OverlapReceiving overlapReceiving{};
  // Display texts and charges for the calls the line's users place.
  CallInformation information{};
  // The network restarts the interface of every established signalling link this often; 0: never.
  SimTime restartInterval = 0;
  // The packet handler on the line's SAPI 16 links.
  PacketLayerConfig packetLayer{};
};

}  // namespace sim::network
