// The driver's LAPD links over its real layer 1 on a simulated board, whose
// line is on the simulated exchange with its own LAPD side, all on the
// virtual clock: the links built as the D-channel stack builds them, a test
// layer-3 instance registered with each signalling link, the management
// errors of every link watched on their way in, and the line captured for
// tshark. Every frame of a run is read back from the capture field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "d_channel_links.h"
#include "dl_message.h"
#include "dl_primitives.h"
#include "entity_dispatch.h"
#include "entity_kick.h"
#include "entity_worker.h"
#include "l2_entity.h"
#include "lapd_codes.h"
#include "lapd_link.h"
#include "lapd_user_interface.h"
#include "ncci_record.h"
#include "layer1_line_fixture.h"
#include "network/tei_management.h"
#include "testsupport/hex.h"

namespace lapdtest {

struct LineSetup {
  USHORT protocol = 1;  // DChannelProtocol
  USHORT tei = 0xFFFF;  // automatic assignment
  USHORT permanent = 0;  // DL2Permanent
  std::string secondNumber{};  // the second SPID's first directory number
};

// What the layer-3 instances heard, and the management errors, in order.
struct Heard {
  USHORT link;
  USHORT code;  // DL primitive, or management-error code
  USHORT info;
  ULONG atMs;   // since the links were built
  bool operator==(const Heard& other) const {
    return link == other.link && code == other.code && info == other.info;
  }
};
inline void PrintTo(const Heard& h, std::ostream* out) {
  *out << "{link 0x" << std::hex << h.link << ", " << std::dec << h.code << ", 0x" << std::hex << h.info << std::dec
       << " at " << h.atMs << " ms}";
}

class LapdLine {
 public:
  static constexpr ULONG SETTLE_MS = l1test::Layer1Line::SETTLE_MS;

  explicit LapdLine(const LineSetup& setup = {}) : l1_(hwtest::kBoards[1], NetworkSide(setup)) {
    {
      std::lock_guard guard(lock_);
      indications_.clear();
      mdlErrors_.clear();
      data_.clear();
      packetData_.clear();
      userHasCall_ = false;
    }
    forwardSeams.l2Entity = Watched;
    forwardSeams.l3Entity = Layer3;
    packetConnection_ = {};
    EntityAllocWorker(&packetConnection_);
    EntityStartWorker(&packetConnection_);
    EntityInstall(ENTITY_DX25, PacketUser);
    lapdSeams.userHasCall = [](ULONG_PTR) { return userHasCall_; };
    AdapterRecord& record = l1_.record();
    record.DProtocol = setup.protocol;
    record.Tei = setup.tei;
    record.DL2Permanent = setup.permanent;
    std::memset(record.Endpoint[1].Numbers[0], 0, sizeof record.Endpoint[1].Numbers[0]);
    if (!setup.secondNumber.empty()) {
      record.Endpoint[1].Numbers[0][0] = 0x80;  // type and plan unknown
      std::memcpy(&record.Endpoint[1].Numbers[0][1], setup.secondNumber.data(), setup.secondNumber.size());
    }
    start_ = GetTickMs();
    CreateLapdLinks(&record);
    for (USHORT index = 0; index < 2; ++index) {
      const USHORT link = record.SignallingLinks[index];
      if (link == 0) continue;
      users_[index] = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L3));
      SyncStackPost(link, L2_REGISTER_USER, 1, users_[index]);
    }
    Settle();
  }

  ~LapdLine() {
    EntityStopWorker(&packetConnection_);
    EntityUninstallAll();
    lapdSeams = {};
  }

  // The line captured; a fixed TEI is one the network knows without assigning it.
  static l1test::LineOptions NetworkSide(const LineSetup& setup) {
    l1test::LineOptions options{.capture = true};
    if (setup.tei < sim::network::TEI_FIRST_AUTOMATIC) options.fixedTeis = {static_cast<std::uint8_t>(setup.tei)};
    return options;
  }

  l1test::Layer1Line& l1() { return l1_; }
  sim::network::LinePort& network() { return l1_.port(); }
  USHORT Signalling(USHORT index = 0) { return l1_.record().SignallingLinks[index]; }
  USHORT Packet() { return l1_.record().PacketLink; }
  static LapdLink& Link(USHORT id) { return *reinterpret_cast<LapdLink*>(LayerGetContext(id)); }

  void Run(ULONG ms) { l1_.Run(ms); }
  // Delivers what the test posted, without moving time much.
  void Settle() {
    EntityKick();
    ntctl::RunUntilIdle();
    l1_.Run(SETTLE_MS);
  }
  ULONG NowMs() const { return GetTickMs() - start_; }

  // Requests of layer 3 to a link.
  void Request(USHORT link, USHORT code) {
    SyncStackPost(link, L2_LINK_REQUEST, code, 0);
    Settle();
  }
  void Send(USHORT link, const std::vector<UCHAR>& payload) {
    Queue(link, payload);
    Settle();
  }
  // The same, left in the stack ring with what follows.
  void Queue(USHORT link, const std::vector<UCHAR>& payload) {
    DlMessage* message = DlMessageAlloc(static_cast<USHORT>(payload.size()));
    ASSERT_NE(message, nullptr);
    std::memcpy(message->data, payload.data(), payload.size());
    message->end = static_cast<USHORT>(payload.size());
    SyncStackPost(link, L2_DATA_REQUEST, 0, reinterpret_cast<ULONG_PTR>(message));
  }
  // The X.25 side's bind of the packet link.
  void BindPacket(USHORT parameter) {
    SyncStackPost(Packet(), L2_BIND_PACKET, parameter, reinterpret_cast<ULONG_PTR>(&packetConnection_));
    Settle();
  }
  static void UserHasCall(bool call) {
    std::lock_guard guard(lock_);
    userHasCall_ = call;
  }

  // Brings the first signalling link up as layer 3 asks for it: TEI, SABME, UA.
  void Establish() {
    Request(Signalling(), DL_ESTABLISH_REQUEST);
    Run(500);
    ASSERT_EQ(Link(Signalling()).linkState, 6) << "the link did not come up";
  }

  std::vector<Heard> Indications() const {
    std::lock_guard guard(lock_);
    return indications_;
  }
  // The indications with this code only.
  std::vector<Heard> Indications(USHORT code) const {
    std::vector<Heard> out;
    for (const Heard& h : Indications())
      if (h.code == code) out.push_back(h);
    return out;
  }
  std::vector<Heard> MdlErrors() const {
    std::lock_guard guard(lock_);
    return mdlErrors_;
  }
  // "kind broadcast hex" of each received message, in order.
  std::vector<std::string> Data() const {
    std::lock_guard guard(lock_);
    return data_;
  }

  // Takes the driver side down; the stack-pool blocks left behind.
  std::size_t Shutdown() {
    FreePacketData();
    const std::size_t left = l1_.Shutdown();
    lapdSeams = {};
    return left;
  }

  // Every frame of the capture as tshark reads it: direction ("T>N" from
  // the terminal, "N>T" from the network), SAPI/TEI, C/R, then the frame's
  // type with its P/F, N(S) and N(R), or the TEI-management message type
  // with its action indicator. Read after Shutdown.
  std::vector<std::string> Frames() const { return FramesMatching(""); }
  std::vector<std::string> FramesMatching(const std::string& filter) const {
    std::vector<std::string> out;
    for (const auto& row : l1_.captureFile().Fields(kFields, filter)) out.push_back(Describe(row));
    return out;
  }
  // tshark's reading of the reference number of each TEI-management frame.
  std::vector<std::string> TeiReferences() const {
    std::vector<std::string> out;
    for (const auto& row : l1_.captureFile().Fields({"tei.reference"}, "tei.msg")) out.push_back(row[0]);
    return out;
  }
  std::vector<std::string> CaptureProblems() const { return l1_.captureFile().Problems(); }

 private:
  static inline const std::vector<std::string> kFields{
      "frame.packet_flags_direction", "lapd.sapi", "lapd.tei", "lapd.cr", "lapd.control.ftype",
      "lapd.control.s_ftype", "lapd.control.u_modifier_cmd", "lapd.control.u_modifier_resp", "lapd.control.p",
      "lapd.control.f", "lapd.control.n_s", "lapd.control.n_r", "tei.msg", "tei.action", "frame.len"};

  static std::string Describe(const std::vector<std::string>& f) {
    std::string text = f[0] == "0x00000001" ? "T>N " : "N>T ";
    text += f[1] + "/" + f[2] + " C/R=" + f[3] + " ";
    const bool poll = f[8] == "1";
    const bool final = f[9] == "1";
    if (!f[12].empty()) return text + "TEI type " + f[12] + " Ai=" + f[13];
    if (f[4] == "0x00" || f[4] == "0x0000" || f[4] == "0") {
      return text + "I N(S)=" + f[10] + " N(R)=" + f[11] + " P=" + (poll ? "1" : "0") + " len=" + f[14];
    }
    if (f[4] == "0x0001" || f[4] == "0x01") {
      static const char* const kinds[] = {"RR", "RNR", "REJ", "SREJ"};
      const int kind = std::stoi(f[5], nullptr, 16);
      return text + kinds[kind & 3] + " N(R)=" + f[11] + " P/F=" + (poll || final ? "1" : "0") + " len=" + f[14];
    }
    // tshark's modifier values, of commands and of responses.
    static const std::pair<const char*, const char*> kCommands[] = {
        {"0x1b", "SABME"}, {"0x10", "DISC"}, {"0x00", "UI"}, {"0x2b", "XID"}};
    static const std::pair<const char*, const char*> kResponses[] = {
        {"0x18", "UA"}, {"0x03", "DM"}, {"0x21", "FRMR"}, {"0x2b", "XID"}, {"0x00", "UI"}};
    std::string name = f[6].empty() ? "response " + f[7] : "command " + f[6];
    for (const auto& [code, known] : kCommands)
      if (f[6] == code) name = known;
    for (const auto& [code, known] : kResponses)
      if (f[6].empty() && f[7] == code) name = known;
    return text + name + " P/F=" + (poll || final ? "1" : "0") + " len=" + f[14];
  }

  static std::string Describe(const DlMessage& message) {
    return std::to_string(message.kind) + " " + std::to_string(message.broadcast) + " " +
           testsupport::Hex({message.data + message.start, message.data + message.end});
  }

  static void FreePacketData() {
    std::vector<DlMessage*> messages;
    {
      std::lock_guard guard(lock_);
      messages.swap(packetData_);
    }
    for (DlMessage* message : messages) L3MsgFree(message);
  }

  static ULONG_PTR Watched(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
    if (primitive == L2_MDL_ERROR && context != 0) {
      const auto& link = *reinterpret_cast<const LapdLink*>(context);
      std::lock_guard guard(lock_);
      mdlErrors_.push_back({link.instanceId, parameter, 0, GetTickMs() - start_});
    }
    return L2Entity(context, primitive, parameter, data);
  }

  // Entity 16 of the bound connection: link up and down as indications
  // with the link id as info, received data as for layer 3.
  static void PacketUser(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
    if (connection != &packetConnection_) {
      ADD_FAILURE() << "entity 16 of another connection was posted";
      return;
    }
    std::lock_guard guard(lock_);
    if (primitive == DX25_DATA) {
      auto* message = reinterpret_cast<DlMessage*>(data);
      data_.push_back(Describe(*message));
      packetData_.push_back(message);
      return;
    }
    indications_.push_back({static_cast<USHORT>(data), primitive, 0, GetTickMs() - start_});
  }

  static ULONG_PTR Layer3(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
    switch (primitive) {
      case INSTANCE_CREATE:
        return parameter;  // a context, so the link asks layer 3 about calls
      case L3_DL_INDICATION: {
        std::lock_guard guard(lock_);
        indications_.push_back({parameter, static_cast<USHORT>(data & 0xFFFF), static_cast<USHORT>(data >> 16),
                                GetTickMs() - start_});
        break;
      }
      case L3_DL_DATA: {
        auto* message = reinterpret_cast<DlMessage*>(data);
        {
          std::lock_guard guard(lock_);
          data_.push_back(Describe(*message));
        }
        L3MsgFree(message);
        break;
      }
      default:
        break;
    }
    (void)context;
    return 0;
  }

  // Stands for the X.25 connection: its worker delivers to PacketUser.
  static inline NcciRecord packetConnection_{};
  static inline std::mutex lock_;
  static inline std::vector<Heard> indications_;
  static inline std::vector<Heard> mdlErrors_;
  static inline std::vector<std::string> data_;
  static inline std::vector<DlMessage*> packetData_;
  static inline bool userHasCall_ = false;
  static inline ULONG start_ = 0;

  l1test::Layer1Line l1_;
  USHORT users_[2]{};
};

}  // namespace lapdtest
