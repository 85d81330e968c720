// Where the machine's configuration describes its S0 lines. Each line is a
// key HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Lines\<n>, n a decimal
// number that the boards name in their Line value. Its values, all optional
// (times in milliseconds, REG_DWORD unless named otherwise):
//
//   Numbers       REG_MULTI_SZ, the line's directory numbers, digits only;
//                 calls to them are routed to the line
//   Variant       REG_SZ, the call control protocol by name: "DSS1" (the
//                 default), "DSS1 ES", "1TR6", "5ESS", "DMS-100", "NI-1",
//                 "AT&T PBX", "5ESS family" or "INS64"
//   PointToPoint  0 or 1; 1: one terminal on TEI 0, no TEI management
//   FixedTEIs     REG_MULTI_SZ of TEIs 0 to 63 that terminals of a
//                 multipoint line use without asking
//   SPIDs         REG_MULTI_SZ, the SPIDs the network accepts, digits only;
//                 only for a variant that initialises its terminals. The
//                 n-th SPID serves the n-th number and gets USID 0, TID n.
//   SpidAnswers   REG_MULTI_SZ, one answer per SPID: "accept" (the
//                 default), "reject", "repeat" or "ignore"
//   T200, N200, T203, K
//                 the network's LAPD on SAPI 0: T200 10 to 60000 (1000),
//                 N200 1 to 20 retransmissions (3), T203 100 to 3600000
//                 (10000), K 1 to 127 outstanding I frames (1)
//   PacketT200, PacketN200, PacketT203, PacketK
//                 the same on SAPI 16 (1000, 3, 10000, 3)
//   T301, T302, T303, T305, T308, T309, T310, T316, T322
//                 the call timers, 1 to 3600000 (180000, 15000, 4000,
//                 30000, 4000, 90000, 10000, 120000, 4000)
//   LineLossHold  0 to 3600000; when the line's link or layer 1 goes away
//                 its active calls are cleared towards the other side with
//                 cause 27 after this long, calls being set up at once;
//                 0 (the default): active calls wait for T309
//   OverlapSending
//                 0 or 1; 1: a SETUP whose number is not complete is
//                 answered SETUP ACKNOWLEDGE and digits follow in
//                 INFORMATION under T302
//   NumberLength  1 to 30, the digits of a complete number for overlap
//                 sending; without it a number is complete once it reaches
//                 a line or a far end
//   OverlapReceiving
//                 0 to 30, only on a point-to-point line: an offered SETUP
//                 carries this many first digits without Sending Complete,
//                 the rest follow in INFORMATION after SETUP ACKNOWLEDGE;
//                 0 (the default): numbers go en bloc
//   RestartInterval
//                 0 to 86400000; the network restarts the interface of
//                 every established signalling link this often; 0 (the
//                 default): never
//   OfferedChannel
//                 REG_SZ, the channel identification of offered calls:
//                 "exclusive" (the default) or "preferred"
//   CallInformation
//                 REG_SZ, display texts and charges for the calls the
//                 line's users place, as network/call_information_text.h
//                 writes them ("charging aoc-units units 2 interval 10000");
//                 a far end's own options take their place
//   TerminalActivation, NetworkActivation
//                 REG_SZ, how layer 1 activates when a terminal asks, and
//                 when the network does: "direct" (AI at once; the default
//                 for a terminal), "resync" (RSY, AI), "full" (RSY, AR, AI;
//                 the default for the network) or "silent" (never)
//   Deactivation  REG_SZ, "announced" (DR, then DI; the default) or "abrupt"
//   FramingLossEnd
//                 REG_SZ, what ends a loss of framing: "regain" (the
//                 default), "resync" (AR, then AI) or "deactivate"
//   SignalStep    1 to 1000 between two indications of a sequence (2)
//   FramingLossTime
//                 1 to 60000, how long framing stays lost (100)
//   IdleDeactivation
//                 0 to 86400000; the network lets layer 1 go once the line
//                 has had no call and no D-channel frame this long; 0 (the
//                 default): never
//   B1Capture, B2Capture
//                 REG_SZ, what the B channel's HDLC frames are captured as:
//                 "hdlc" (the default, shown as data), "lapb" (LAPB with
//                 X.25), "v120" or "none"
//   NetworkSocket REG_SZ, the path of a Unix-domain socket of at most 107
//                 characters. A machine reaches this line's network there,
//                 in another process (only lines numbered 1 to 255); the
//                 network process serves the line there.
//   Faults        REG_MULTI_SZ, faults laid on the line, one per entry, as
//                 network/fault_plan.h writes them ("drop to-network
//                 frame 3", "mute", "b1 corrupt to-terminal frame 2", ...)
//
// Any other value, a value of the wrong type or out of its range, an
// unknown word, or a value the rest of the line's values rule out is
// refused, naming the line and the value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "line_settings.h"
#include "network/line_config.h"
#include "ntdef.h"

namespace sim::line {

struct PlacedLine {
  ULONG number;  // the <n> of the line's key
  network::LineConfig config;
  LineSettings layer1;
  std::optional<std::string> networkSocket;
};

// The longest path a Unix-domain socket's address holds.
inline constexpr std::size_t MAX_SOCKET_PATH = 107;

// The lines of the machine's registry, in number order; none when the Lines
// key is missing. Throws std::invalid_argument naming the line and value.
std::vector<PlacedLine> ReadLinePlacement();

// The capture file that HKLM\SOFTWARE\Sorvant\Simulation asks for in its
// REG_SZ value Capture; none when the value is missing. Throws
// std::invalid_argument for a value that is not a path.
std::optional<std::string> ReadCapturePath();

}  // namespace sim::line
