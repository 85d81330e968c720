// The simulated world of the booted machine.
#include "machine/simulated_world.h"

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "boards/board_host.h"
#include "boards/board_registry.h"
#include "core/platform_scheduler.h"
#include "line/board_terminal.h"
#include "line/far_end_registry.h"
#include "line/line_registry.h"
#include "line/socket_line_network.h"
#include "machine/event_log.h"
#include "placed_exchange.h"
#include "nt/ke.h"
#include "ntctl/bus.h"
#include "ntctl/clock.h"
#include "ntctl/fatal.h"
#include "ntctl/machine_registry.h"
#include "ntctl/pcmcia_driver.h"

namespace machine {
namespace {

// Members are destroyed in reverse: the chips leave their lines before the
// lines go, the lines before the exchange (with its far ends and capture),
// everything before the boards.
struct World {
  sim::PlatformScheduler clock;
  sim::MachineBoardHost host;
  sim::BoardSet boards{clock, host};
  PlacedExchange network{clock};
  // The networks of lines served by another process, outliving their lines.
  std::vector<std::unique_ptr<sim::line::SocketLineNetwork>> remoteNetworks;
  std::map<ULONG, std::unique_ptr<sim::line::S0Line>> lines;
  // Borrowed from the exchange above. A line served by another process has an entry in lines but
  // none here.
  std::map<ULONG, sim::network::LinePort*> ports;
  std::vector<std::unique_ptr<sim::line::BoardTerminal>> terminals;
};

// Null until a build succeeds and again after the teardown; the lookups below rely on that.
std::unique_ptr<World> world;

}  // namespace

// The world's events run on the clock thread, one at a time; building it and
// taking it down there too means no event of it runs halfway through either.
void RunInSimulation(const std::function<void()>& work) {
  // The event and the exception live on this stack and the scheduled work refers to them, so the
  // function must not return before the event is set.
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  std::exception_ptr failure;
  // Due at the current time, so the work runs as soon as the clock thread gets to it.
  ntctl::ScheduleClockEvent(ntctl::InterruptTime(), [&] {
    // An exception must not escape into the clock thread. It is kept, and the event is set on
    // either path; otherwise the caller would wait forever.
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    KeSetEvent(&done, 0, FALSE);
  });
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  // Thrown again on the caller's thread, which lets BuildSimulatedWorld catch a refusal raised
  // during the build.
  if (failure) std::rethrow_exception(failure);
}

namespace {

// Every board's line must be configured, except the line 0 of a board
// without a Line value, which leaves the board unplugged.
void CheckBoardLines(const std::vector<sim::PlacedBoard>& boards, const std::vector<sim::line::PlacedLine>& lines) {
  for (const sim::PlacedBoard& board : boards) {
    bool found = board.line == 0;
    for (const sim::line::PlacedLine& line : lines) found = found || line.number == board.line;
    if (!found) {
      throw std::invalid_argument("board " + std::to_string(board.number) + ": Line " + std::to_string(board.line) +
                                  " is no configured line");
    }
  }
}

// Runs on the clock thread. Far ends come first, then lines, then boards, because a terminal needs
// both its line and its board. An exception destroys whatever was built so far.
std::unique_ptr<World> Build(const std::vector<sim::PlacedBoard>& boards,
                             const std::vector<sim::line::PlacedLine>& lines,
                             const std::vector<sim::line::PlacedFarEnd>& farEnds,
                             const std::optional<std::string>& capturePath) {
  auto built = std::make_unique<World>();
  built->network.Place(farEnds, capturePath);
  for (const sim::line::PlacedLine& line : lines) {
    if (line.networkSocket) {
      // The line keeps using this network, so the network is made first. The vector holds
      // pointers, so growing it does not move the networks that earlier lines refer to.
      built->remoteNetworks.push_back(std::make_unique<sim::line::SocketLineNetwork>(
          built->clock, sim::line::SocketLineNetwork::Connect(*line.networkSocket), static_cast<std::uint8_t>(line.number)));
      built->lines[line.number] =
          std::make_unique<sim::line::S0Line>(built->clock, *built->remoteNetworks.back(), line.layer1);
      continue;
    }
    sim::network::LinePort& port = built->network.AddLine(line.config);
    built->lines[line.number] = std::make_unique<sim::line::S0Line>(built->clock, port, line.layer1);
    built->ports[line.number] = &port;
  }
  for (const sim::PlacedBoard& placed : boards) {
    sim::Board& board = built->boards.Add(placed.config);
    // Zero means that no window is assigned, and the bus is then told nothing about the slot.
    if (placed.config.pciAssignedWindow != 0) {
      ntctl::Bus::Machine().SetSlotBar0Assignment({placed.config.pciBus, placed.config.pciSlot, 0},
                                                  placed.config.pciAssignedWindow);
    }
    auto line = built->lines.find(placed.line);
    if (line != built->lines.end()) {
      built->terminals.push_back(std::make_unique<sim::line::BoardTerminal>(*line->second, board));
    }
  }
  return built;
}

}  // namespace

// Returns false only for a refused configuration, reported as invalid_argument, and logs the
// reason; other exceptions pass through to the caller. A PC Card driver that does not start is
// logged too, but the world stays up and the result is still true.
bool BuildSimulatedWorld() {
  NT_ASSERT_MSG(world == nullptr, "the simulated world is built twice");
  try {
    const std::vector<sim::PlacedBoard> boards = sim::ReadBoardPlacement();
    const std::vector<sim::line::PlacedLine> lines = sim::line::ReadLinePlacement();
    const std::vector<sim::line::PlacedFarEnd> farEnds = sim::line::ReadFarEndPlacement();
    const std::optional<std::string> capturePath = sim::line::ReadCapturePath();
    // Checked before anything is built, so a wrong line number costs no teardown.
    CheckBoardLines(boards, lines);
    RunInSimulation([&] {
      // A board refused halfway takes what was built with it, here on the
      // clock thread.
      world = Build(boards, lines, farEnds, capturePath);
    });
  } catch (const std::invalid_argument& fault) {
    WriteEventLog("Simulation", EVENTLOG_ERROR_TYPE, kEventSimulationRefused,
                  std::string("The simulated world was not built: ") + fault.what());
    return false;
  }
  // The driver works on the world's boards, so it can start only once the world is in place.
  const NTSTATUS status = ntctl::StartPcmciaDriver(world->boards);
  if (!NT_SUCCESS(status)) {
    // The status is logged as an unsigned decimal: 0xC0000001 appears as 3221225473.
    WriteEventLog("Simulation", EVENTLOG_ERROR_TYPE, kEventSimulationRefused,
                  "The PC Card driver did not start: status " + std::to_string(static_cast<ULONG>(status)));
  }
  return true;
}

// Does nothing without a world, so it may follow a refused build or be called twice. The PC Card
// driver stops first, since it was started on the boards that are about to go.
void TearDownSimulatedWorld() {
  if (world == nullptr) return;
  ntctl::StopPcmciaDriver();
  RunInSimulation([] { world.reset(); });
}

// Only writes the registry value. A world that is already built keeps the capture path it was
// built with, so the request has to come before BuildSimulatedWorld.
void RequestCapture(const std::string& path) {
  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle key;
  NT_ASSERT_MSG(store.CreateKey(u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\Simulation", key) == registry::Result::Ok,
                "the simulation key cannot be made");
  std::u16string text(path.begin(), path.end());
  const registry::Bytes data = registry::StringData(text);
  NT_ASSERT_MSG(store.SetValue(key, u"Capture", registry::TypeSz, data) == registry::Result::Ok,
                "the Capture value cannot be set");
}

// This and the following lookups hand out borrowed pointers, valid until TearDownSimulatedWorld,
// and null when there is no world.
sim::BoardSet* SimulatedBoards() { return world ? &world->boards : nullptr; }

// Finds local lines as well as those served by another process.
sim::line::S0Line* SimulatedLine(ULONG number) {
  if (world == nullptr) return nullptr;
  auto line = world->lines.find(number);
  return line == world->lines.end() ? nullptr : line->second.get();
}

sim::network::Exchange* SimulatedExchange() { return world ? &world->network.exchange : nullptr; }

// Null also for a line served by another process, since its port is not on this machine's
// exchange.
sim::network::LinePort* SimulatedLinePort(ULONG number) {
  if (world == nullptr) return nullptr;
  auto port = world->ports.find(number);
  return port == world->ports.end() ? nullptr : port->second;
}

}  // namespace machine
