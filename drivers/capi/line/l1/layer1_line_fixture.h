// The driver's layer 1 on a simulated board whose line is on a simulated
// exchange, all on the virtual clock: the message kernel brought up as the
// driver's system start does (stack and timer threads, the D-channel
// stack), the board's interrupt connected to its service, and test users
// and a test trace user registered through layer 1's own primitives. The
// network side is watched from the line's port, and the line can be
// captured for tshark.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board_isr.h"
#include "board_chip_setup.h"
#include "board_routines.h"
#include "boards/board_set.h"
#include "chip_registers.h"
#include "core/platform_scheduler.h"
#include "d_frame.h"
#include "entity_kick.h"
#include "hardware_seams.h"
#include "hw_test_support.h"
#include "kernel_test_support.h"
#include "l1_entity.h"
#include "l1_trace.h"
#include "layer1_seams.h"
#include "line/board_terminal.h"
#include "line/s0_line.h"
#include "network/exchange.h"
#include "network/network_capture.h"
#include "nt/hal.h"
#include "pci_bridge.h"
#include "simulated_board_support.h"
#include "block_chain.h"
#include "stack_pool.h"
#include "sync_wrappers.h"
#include "system_init.h"
#include "testsupport/capture_check.h"
#include "timer_test_clock.h"

namespace l1test {

// The board most of layer 1's tests run on: one that reads no C/I state at
// set-up.
inline const hwtest::BoardCase& IndexPortBoard() { return hwtest::kBoards[1]; }

// What a test user or the trace user was handed, in the order it came.
struct Heard {
  USHORT user;
  USHORT primitive;
  USHORT parameter;
  ULONG_PTR data;              // the value, for primitives that carry one
  USHORT status = 0;           // frames
  std::vector<UCHAR> octets{};  // frames and trace records
  ULONG traceKind = 0;
  ULONG traceFlags = 0;
};

// The instances stand in for the LAPD links (class 2) and the management
// entity (class 3 here, as class 5 is the management entity's own); they run
// on the stack thread and free what they are handed.
class TestLayerUsers {
 public:
  static void Install() {
    forwardSeams.l2Entity = Receive;
    forwardSeams.l3Entity = Receive;
    std::lock_guard guard(lock_);
    heard_.clear();
  }
  static std::vector<Heard> Of(USHORT user, USHORT primitive) {
    std::lock_guard guard(lock_);
    std::vector<Heard> out;
    for (const Heard& h : heard_)
      if (h.user == user && h.primitive == primitive) out.push_back(h);
    return out;
  }
  static void Clear() {
    std::lock_guard guard(lock_);
    heard_.clear();
  }

 private:
  static ULONG_PTR Receive(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
    if (primitive == INSTANCE_CREATE) return parameter;  // the context is the id
    if (primitive == INSTANCE_DESTROY) return 0;
    Heard h{static_cast<USHORT>(context), primitive, parameter, data};
    if (primitive == L1_FRAME_IND) {
      auto* frame = reinterpret_cast<DFrameRx*>(data);
      h.status = frame->status;
      h.octets.assign(frame->octets, frame->octets + frame->length);
      h.data = frame->source;
      SyncPoolFree(frame->octets);
      SyncPoolFree(frame);
    } else if (primitive == L1_TRACE_IND) {
      auto* record = reinterpret_cast<L1TraceRecord*>(data);
      h.traceKind = record->kind;
      h.traceFlags = record->flags;
      h.octets.assign(record->data, record->data + record->length);
      h.data = 0;
      SyncPoolFree(record->data);
      SyncPoolFree(record);
    }
    std::lock_guard guard(lock_);
    heard_.push_back(std::move(h));
    return 0;
  }

  static inline std::mutex lock_;
  static inline std::vector<Heard> heard_;
};

// The frames the network's port receives from the terminal.
class PortWatch : public sim::network::FrameObserver {
 public:
  void DFrameSeen(const sim::network::ObservedDFrame& frame) override {
    if (!frame.fromNetwork) received.emplace_back(frame.octets.begin(), frame.octets.end());
  }
  std::vector<std::vector<UCHAR>> received;
};

// Every command and C/I command the driver writes to the ISAC, from any
// thread, as "C0A" (CMDR 0x0A) or "I23" (CIX0 0x23).
class CommandLog {
 public:
  static void Wrap(AdapterRecord& record) {
    original_ = record.HwAccess.IsacWrite;
    record.HwAccess.IsacWrite = [](USHORT port, UCHAR reg, UCHAR value) {
      if (reg == ISAC_CMDR || reg == ISAC_CIX0) {
        char text[4];
        std::snprintf(text, sizeof text, "%c%02X", reg == ISAC_CMDR ? 'C' : 'I', value);
        std::lock_guard guard(lock_);
        writes_.emplace_back(text);
      }
      original_(port, reg, value);
    };
    Take();
  }
  static std::vector<std::string> Take() {
    std::lock_guard guard(lock_);
    std::vector<std::string> out = std::move(writes_);
    writes_.clear();
    return out;
  }

 private:
  static inline HwRegWrite original_;
  static inline std::mutex lock_;
  static inline std::vector<std::string> writes_;
};

// Every event the activation machine ran, with its state before and after:
// layer 1's own class handler, watched on its way in.
class MachineLog {
 public:
  struct Run {
    USHORT before;
    USHORT event;
    USHORT after;
  };
  static void Install() {
    LayerClassInstallL1(Watched);
    Clear();
  }
  static void Clear() {
    std::lock_guard guard(lock_);
    runs_.clear();
  }
  static std::vector<Run> Runs() {
    std::lock_guard guard(lock_);
    return runs_;
  }
  // The C/I codes of the chip events, in order.
  static std::vector<UCHAR> Codes() {
    std::vector<UCHAR> codes;
    for (const Run& run : Runs())
      if ((run.event & 0xFFC3) == 0x100) codes.push_back(static_cast<UCHAR>((run.event >> 2) & 0x0F));
    return codes;
  }

 private:
  static ULONG_PTR Watched(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
    const bool event = context != 0 && (primitive == L1_EVENT || primitive == L1_CHIP_EVENT);
    // Only the stack thread moves the state once the chip is set up.
    const USHORT before = event ? reinterpret_cast<L1Instance*>(context)->state : 0;
    const ULONG_PTR result = SyncL1Entity(context, primitive, parameter, data);
    if (event) {
      std::lock_guard guard(lock_);
      runs_.push_back({before, parameter, reinterpret_cast<L1Instance*>(context)->state});
    }
    return result;
  }
  static inline std::mutex lock_;
  static inline std::vector<Run> runs_;
};

struct LineOptions {
  sim::line::LineSettings settings{};
  bool capture = false;
  std::vector<std::uint8_t> fixedTeis{};  // the TEIs the network takes without assigning them
};

class Layer1Line {
 public:
  static constexpr USHORT CONTROLLER = 1;
  static constexpr ULONG SETTLE_MS = 100;  // two timer passes: the stack ring drained

  Layer1Line(const hwtest::BoardCase& board, const LineOptions& options = {}) : board_(board), simulated_(clock_) {
    ntctl::Bus::Machine().Reset();
    ResetMessageKernel();
    TestLayerUsers::Install();
    InstallLayer1();
    MachineLog::Install();
    BuildWorld(options);
    BindDriver();
    SystemInit(&record());
    // The set-up's own C/I change has been taken in by now.
    AdvanceMs(SETTLE_MS);
    MachineLog::Clear();
    layer1Id = record().Layer1 != nullptr ? record().Layer1->instanceId : 0;
  }

  ~Layer1Line() { Shutdown(); }

  // Takes the driver side down as unload does; what the stack pool still
  // holds afterwards, in blocks.
  std::size_t Shutdown() {
    if (down_) return leftBlocks_;
    down_ = true;
    if (pollTimer_ != 0) SyncTimerStop(pollTimer_);
    SystemExit(&record());
    leftBlocks_ = 0;
    const auto* bytes = static_cast<const UCHAR*>(StackPoolArea());
    for (;;) {
      const auto* header = reinterpret_cast<const SubBlockHeader*>(bytes);
      if (header->tag == POOL_TAG_END || header->length == 0) break;
      if (header->tag == POOL_TAG_ALLOCATED) ++leftBlocks_;
      bytes += header->length;
    }
    SetStackInterrupt(nullptr);
    if (interrupt_ != nullptr) IoDisconnectInterrupt(interrupt_);
    interrupt_ = nullptr;
    if (attribute_ != nullptr) MmUnmapIoSpace(attribute_, 0x1000);
    attribute_ = nullptr;
    terminal_.reset();
    line_.reset();
    simulated_.Remove();
    exchange_.reset();
    capture_.reset();
    forwardSeams = {};
    lineEventSeams = {};
    LayerClassInstallL1(nullptr);
    return leftBlocks_;
  }

  AdapterRecord& record() { return simulated_.record; }
  L1Instance& layer1() { return *record().Layer1; }
  sim::Board& board() { return *simulated_.board; }
  sim::line::S0Line& line() { return *line_; }
  sim::network::LinePort& port() { return *port_; }
  const testsupport::CaptureFile& captureFile() const { return captureFile_; }

  void Run(ULONG ms) { AdvanceMs(ms); }

  // A class-2 instance registered as a user of layer 1, receiving the frames
  // of {sapi, tei} when it has an address.
  USHORT AddUser(std::optional<LinkAddress> address = std::nullopt) {
    const auto id = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L2));
    SyncStackPost(layer1Id, L1_REGISTER_USER, id, 1);
    if (address) SetAddress(id, *address, true);
    Kick();
    return id;
  }
  void SetAddress(USHORT user, LinkAddress address, bool add) {
    auto* entry = static_cast<LinkAddress*>(SyncPoolAlloc(sizeof(LinkAddress)));
    *entry = address;
    entry->user = user;
    SyncStackPost(layer1Id, L1_SET_ADDRESS, add ? 1 : 0, reinterpret_cast<ULONG_PTR>(entry));
  }
  USHORT AddTraceUser() {
    const auto id = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L3));
    SyncStackPost(layer1Id, L1_SET_TRACE_USER, 1, id);
    Kick();
    return id;
  }
  // To layer 1, delivered at once by the stack thread.
  void Post(USHORT primitive, USHORT parameter, ULONG_PTR data = 0) {
    SyncStackPost(layer1Id, primitive, parameter, data);
    Kick();
  }
  // The same, left for the stack thread's next pass.
  void Queue(USHORT primitive, USHORT parameter) { SyncStackPost(layer1Id, primitive, parameter, 0); }
  void Activate() { Post(L1_EVENT, 0x301); }
  // A frame as a link hands it to layer 1.
  void Send(USHORT link, const std::vector<UCHAR>& header, const std::vector<UCHAR>& data, USHORT priority = 0) {
    auto* frame = static_cast<DFrameTx*>(SyncPoolAlloc(sizeof(DFrameTx)));
    *frame = {};
    frame->priority = priority;
    frame->link = link;
    frame->headerLength = static_cast<USHORT>(header.size());
    std::copy(header.begin(), header.end(), frame->header);
    frame->dataLength = static_cast<USHORT>(data.size());
    if (!data.empty()) {
      frame->data = static_cast<UCHAR*>(SyncPoolAlloc(static_cast<ULONG>(data.size())));
      std::copy(data.begin(), data.end(), frame->data);
    }
    Post(L1_SEND_FRAME, 0, reinterpret_cast<ULONG_PTR>(frame));
  }
  // The chips, as the board's own lock holds them.
  template <typename Action>
  void WithIsac(Action action) {
    board().WithChips([&](sim::IsacS& isac, sim::Hscx&) { action(isac); });
  }
  // Starts the PC Card's presence poll as the card's start-up does.
  void StartPresencePoll() {
    pollTimer_ = SyncTimerStart(50, 3, reinterpret_cast<ULONG_PTR>(&record()), PcCardPresencePoll);
  }

  USHORT layer1Id = 0;
  PortWatch watch;

 private:
  static void Kick() {
    EntityKick();
    ntctl::RunUntilIdle();
  }

  void BuildWorld(const LineOptions& options) {
    exchange_ = std::make_unique<sim::network::Exchange>(clock_);
    if (options.capture) {
      capture_ = std::make_unique<sim::network::NetworkCapture>(captureFile_.Path());
      exchange_->AddObserver(capture_.get());
    }
    sim::network::LineConfig config;
    config.name = "line 1";
    config.numbers = {"4711"};
    config.fixedTeis = options.fixedTeis;
    port_ = &exchange_->AddLine(config);
    if (capture_) capture_->DeclareLine(port_->Config());
    port_->AddObserver(&watch);
    line_ = std::make_unique<sim::line::S0Line>(clock_, *port_, options.settings);
    simulated_.Place(board_);
    terminal_ = std::make_unique<sim::line::BoardTerminal>(*line_, *simulated_.board);
  }

  // The driver's view of the board: its record bound, its interrupt on the
  // board's service, the controller's interrupt for SyncCall.
  void BindDriver() {
    AdapterRecord& r = record();
    r.ControllerNumber = CONTROLLER;
    r.ControllerPresent = 1;
    r.ChipsActive = 1;
    CommandLog::Wrap(r);
    InstallHardwareSeams();
    if (board_.kind == HW_KIND_PC_CARD) {
      PHYSICAL_ADDRESS physical{};
      physical.QuadPart = hwtest::ATTRIBUTE_MEMORY;
      attribute_ = static_cast<PUCHAR>(MmMapIoSpace(physical, 0x1000, MmNonCached));
      r.CardConfigRegisters = attribute_ + 0x400;
    }
    // The boards with control registers have their chips and interrupts
    // switched on as the card's start-up does.
    if (board_.kind == HW_KIND_PCI_BRIDGE || board_.kind == HW_KIND_PAIR_PORTS) BoardInitChips(&r);
    if (board_.kind == HW_KIND_PCI_BRIDGE) PciBridgeEnableIrq();
    if (board_.kind == HW_KIND_PAIR_PORTS) r.HwAccess.BoardWrite(r.BoardPort, BOARD_REG_INTERRUPT, BOARD_INTERRUPTS_OPEN);
    EnableBoardIsr(&r);
    KIRQL irql = 0;
    KAFFINITY affinity = 0;
    const ULONG vector = HalGetInterruptVector(Isa, 0, board_.irq, board_.irq, &irql, &affinity);
    ASSERT_EQ(IoConnectInterrupt(
                  &interrupt_,
                  [](PKINTERRUPT, PVOID context) -> BOOLEAN {
                    auto* controller = static_cast<AdapterRecord*>(context);
                    return controller->HwAccess.BoardIsr(controller) != 0;
                  },
                  &r, nullptr, vector, irql, irql, Latched, FALSE, affinity, FALSE),
              STATUS_SUCCESS);
    SetStackInterrupt(interrupt_);
  }

  hwtest::BoardCase board_;
  sim::PlatformScheduler clock_;
  testsupport::CaptureFile captureFile_;
  std::unique_ptr<sim::network::NetworkCapture> capture_;
  std::unique_ptr<sim::network::Exchange> exchange_;
  sim::network::LinePort* port_ = nullptr;
  std::unique_ptr<sim::line::S0Line> line_;
  hwtest::SimulatedBoard simulated_;
  std::unique_ptr<sim::line::BoardTerminal> terminal_;
  PKINTERRUPT interrupt_ = nullptr;
  PUCHAR attribute_ = nullptr;
  USHORT pollTimer_ = 0;
  bool down_ = false;
  std::size_t leftBlocks_ = 0;
};

}  // namespace l1test
