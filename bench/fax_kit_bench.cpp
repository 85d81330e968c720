// Fax pages per CPU second, kit to kit: two fax kits joined through a G.711
// sample pipe run whole calls (T.30, the page modem, the pages written as
// raw G3, split, read back from spandsp's files and handed over), and the
// counter pages_per_cpu_second counts the pages that arrived. Next to it,
// the same calls between two spandsp terminals on linear samples, without
// the kit. The pages are drawn pages of 1,143 rows (an A4 page at
// 3.85 lines/mm), so the line time per page is close to a real one.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <vector>

#include "modem/fax_terminal.h"
#include "modem/g3_pages.h"
#include "modemkit/fax_kit.h"

namespace {

constexpr int PAGE_ROWS = 1143;
constexpr int PAGES = 3;

struct Side {
  FaxKit* kit = nullptr;
  ULONG handle = 0;
  std::deque<std::pair<UCHAR*, USHORT>> line;
  std::size_t received = 0;
  bool ended = false;
  static Side& Of(PVOID context) { return *static_cast<Side*>(context); }
};

PVOID Alloc(ULONG size) { return std::malloc(size); }
ULONG Free(PVOID block) {
  std::free(block);
  return 1;
}
const FaxKitHooks HOOKS{Alloc,
                        Free,
                        [](PVOID) {},
                        [](PVOID c, UCHAR* data, USHORT length) -> USHORT {
                          Side::Of(c).line.emplace_back(data, length);
                          return 0;
                        },
                        [](PVOID) {},
                        [](PVOID c, const UCHAR*, USHORT length) -> USHORT {
                          Side::Of(c).received += length;
                          return 0;
                        }};

const std::vector<UCHAR>& Document() {
  static const std::vector<UCHAR> document = [] {
    std::vector<UCHAR> bytes;
    for (int n = 0; n < PAGES; ++n) {
      sim::modem::G3Page page = sim::modem::DrawPage(PAGE_ROWS, static_cast<unsigned>(n + 1));
      bytes.insert(bytes.end(), page.data.begin(), page.data.end());
    }
    return bytes;
  }();
  return document;
}

// One call kit to kit; false when it did not end well.
bool KitCall(bool ecm) {
  Side caller, answerer;
  FaxB3Config config{14400, FALSE, ecm, 0, FALSE, "BENCH", "", ""};
  for (Side* side : {&caller, &answerer}) {
    bool answering = side == &answerer;
    if (fax_OpenConnection(&side->kit, &HOOKS, side, answering, 2048, &side->handle) != FAX_OK) return false;
    fax_ApplyB3Config(side->kit, &config);
    fax_StartFaxModem(side->kit, answering ? FAX_MODE_ANSWER : 0, 10, 1024);
  }
  const std::vector<UCHAR>& document = Document();
  for (std::size_t done = 0; done < document.size();)
    done += fax_Write(caller.kit, document.data() + done,
                      static_cast<USHORT>(std::min<std::size_t>(2048, document.size() - done)));
  fax_EndOfDocument(caller.kit);
  for (int step = 0; step < 600 * 50 && !(caller.ended && answerer.ended); ++step) {
    for (auto [from, to] : {std::pair{&caller, &answerer}, std::pair{&answerer, &caller}}) {
      auto [block, length] = from->line.front();
      from->line.pop_front();
      if (!to->ended) to->ended = fax_ReceiveSamples(to->kit, block, length) == FAX_CALL_ENDED;
      fax_TransmitDone(from->kit, block, length);
    }
  }
  bool good = caller.ended && answerer.ended && fax_CapiReason(answerer.kit) == FAX_REASON_NORMAL;
  fax_CloseConnection(caller.kit);
  fax_CloseConnection(answerer.kit);
  return good;
}

void Kit(benchmark::State& state, bool ecm) {
  Document();
  for (auto _ : state) {
    if (!KitCall(ecm)) {
      state.SkipWithError("the call did not end well");
      break;
    }
  }
  state.counters["pages_per_cpu_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * PAGES, benchmark::Counter::kIsRate);
}

// spandsp's terminals alone, on linear samples, the same pages from a file.
void Spandsp(benchmark::State& state, bool ecm) {
  std::vector<sim::modem::G3Page> pages = sim::modem::SplitG3Document(Document());
  sim::modem::ScratchFile sendFile;
  sim::modem::WriteG3Tiff(sendFile.Path(), pages, false);
  for (auto _ : state) {
    sim::modem::ScratchFile receiveFile;
    sim::modem::FaxTerminal caller({true, ecm, 14400, "BENCH", ""}, sendFile.Path(), "");
    sim::modem::FaxTerminal answerer({false, ecm, 14400, "BENCH", ""}, "", receiveFile.Path());
    std::array<std::int16_t, 160> samples{};
    for (int step = 0; step < 600 * 50 && !(caller.Finished() && answerer.Finished()); ++step) {
      caller.Transmit(samples);
      answerer.Receive(samples);
      answerer.Transmit(samples);
      caller.Receive(samples);
    }
    if (answerer.PagesReceived() != PAGES) {
      state.SkipWithError("the pages did not arrive");
      break;
    }
  }
  state.counters["pages_per_cpu_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * PAGES, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Kit, V17, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kit, V17WithEcm, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Spandsp, V17, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Spandsp, V17WithEcm, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
