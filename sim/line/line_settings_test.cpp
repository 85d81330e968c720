// The settings of a line's registry key change what the network and its
// line do, as a board's chips see it: a table of values, each tried on a
// line configured with it and on one without it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "line_registry.h"
#include "network/exchange.h"
#include "network/frame_trace.h"
#include "registry_test_support.h"
#include "test_chip_driver.h"

namespace sim::line {
namespace {

using namespace sim::line::testing;

// One line built from its registry key, with a chip terminal on it; every
// frame traced.
struct Bench {
  explicit Bench(const std::string& values) {
    LoadRegistry(LineKey("1") + MultiString("Numbers", {"111"}) + values);
    std::vector<PlacedLine> lines = ReadLinePlacement();
    placed = lines.at(0);
    exchange.AddObserver(&trace);
    port = &exchange.AddLine(placed.config);
    line = std::make_unique<S0Line>(clock, *port, placed.layer1);
    terminal = std::make_unique<ChipDriver>(clock, *line, 0x1111);
  }
  ~Bench() {
    terminal.reset();
    line.reset();
    ntctl::ClearMachineRegistry();
  }
  void Run(int ms) { clock.AdvanceBy(ms * kMillisecond); }
  // Layer 1 up and a TEI, as a driver starts.
  void Up() {
    terminal->Activate();
    Run(20);
    terminal->RequestTei();
    Run(100);
  }
  // Trace lines of frames the network sent, their text after the direction.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const std::string& text : trace.Lines())
      if (auto at = text.find(" NT->TE "); at != std::string::npos) sent.push_back(text.substr(0, text.find(' ')) + text.substr(at + 7));
    return sent;
  }

  PlacedLine placed;
  ManualScheduler clock;
  network::FrameTrace trace;
  network::Exchange exchange{clock};
  network::LinePort* port = nullptr;
  std::unique_ptr<S0Line> line;
  std::unique_ptr<ChipDriver> terminal;
};

struct SettingCase {
  const char* name;
  std::string values;
  // What the line does, in words, with the values and without them.
  std::function<std::string(Bench&)> behaviour;
  std::string given, byDefault;
  // The values the comparison line has: none, or what the case needs besides the one it tries.
  std::string baseline = "";
};

std::string Codes(const std::vector<UCHAR>& codes) {
  std::string text;
  for (UCHAR code : codes) text += std::to_string(code) + " ";
  return text;
}

std::string Yes(bool value) { return value ? "yes" : "no"; }

TEST(LineSettings, EachValueChangesTheBehaviourItNames) {
  const SettingCase cases[] = {
      {"FixedTEIs: a terminal on a fixed TEI exchanges frames", MultiString("FixedTEIs", {"5"}),
       [](Bench& b) {
         b.terminal->Activate();
         b.Run(20);
         b.terminal->tei = 5;
         b.terminal->Establish();
         b.Run(100);
         return Yes(b.terminal->established);
       },
       "yes", "no"},
      {"NetworkActivation silent: the line never activates for a call", Sz("NetworkActivation", "silent"),
       [](Bench& b) {
         b.port->SendQ931(network::TEI_GROUP, MakeMessage(MT_SETUP, 1, false), network::LinePort::Delivery::UnitData);
         b.Run(1000);
         return Yes(b.line->State() == BusState::Active) + " " + Yes(b.terminal->Last(MT_SETUP) != nullptr);
       },
       "no no", "yes yes"},
      {"TerminalActivation silent: a terminal's request goes unanswered", Sz("TerminalActivation", "silent"),
       [](Bench& b) {
         b.terminal->Activate();
         b.Run(1000);
         return Yes(b.terminal->Layer1Active());
       },
       "no", "yes"},
      {"TerminalActivation full: RSY and AR before AI", Sz("TerminalActivation", "full"),
       [](Bench& b) {
         b.terminal->Activate();
         b.Run(100);
         return Codes(b.terminal->codes);
       },
       "7 4 8 12 ", "7 12 "},
      {"IdleDeactivation: a quiet line is let go after its time", Dword("IdleDeactivation", 2000),
       [](Bench& b) {
         b.Up();
         b.terminal->codes.clear();
         b.Run(1900);
         std::string before = Yes(b.line->State() == BusState::Active);
         b.Run(200);
         return before + " " + Yes(b.line->State() == BusState::Active) + " " + Codes(b.terminal->codes);
       },
       // DR, then DI, which a powered-up chip shows as PU.
       "yes no 0 7 ", "yes yes "},
      {"Deactivation abrupt: DI without DR", Sz("Deactivation", "abrupt") + Dword("IdleDeactivation", 1000),
       [](Bench& b) {
         b.Up();
         b.terminal->codes.clear();
         b.Run(1200);
         return Codes(b.terminal->codes);
       },
       "7 ", "0 7 ", Dword("IdleDeactivation", 1000)},
      {"T203: the network polls an idle link after its time", Dword("T203", 500),
       [](Bench& b) {
         b.Up();
         b.terminal->Establish();
         b.Run(50);
         b.trace.Clear();
         b.Run(600);
         return Yes(!b.Sent().empty() && b.Sent()[0].find("cmd RR") != std::string::npos);
       },
       "yes", "no"},
      {"Faults: the first frame to the terminal is dropped", MultiString("Faults", {"drop to-terminal frame 1"}),
       [](Bench& b) {
         b.Up();
         return Yes(b.terminal->tei.has_value());
       },
       "no", "yes"},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Bench given(c.values);
      EXPECT_EQ(c.behaviour(given), c.given) << "with the value";
    }
    {
      Bench plain(c.baseline);
      EXPECT_EQ(c.behaviour(plain), c.byDefault) << "without it";
    }
  }
}

}  // namespace
}  // namespace sim::line
