// Test support: a terminal as a board carries it (an ISAC-S and an HSCX on a
// line) and a compact register-level "driver" for it: layer 1 only as far as
// the C/I channel shows it (it asks with AR8 and counts AI8 or AI10 as
// active), D-channel frames through the ISAC FIFOs, just
// enough LAPD and call control to place and answer calls, and the HSCX
// channels in HDLC mode for B-channel frames. Interrupts are served as a DPC
// would: an asserted output schedules one service pass at the current time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "chip_terminal.h"
#include "chips/hscx.h"
#include "chips/isac_s.h"
#include "network/lapd_frame.h"
#include "network/q931_elements.h"
#include "network/q931_message.h"
#include "network/tei_management.h"
#include "s0_line.h"
#include "testsupport/hex.h"

namespace sim::line::testing {

using namespace sim::network;

class ChipDriver {
 public:
  // ISAC registers
  static constexpr UCHAR ISTA = 0x20, MASK = 0x20, STAR = 0x21, CMDR = 0x21, MODE = 0x22, EXIR = 0x24,
                         RBCL = 0x25, RSTA = 0x27, CIR0 = 0x31, CIX0 = 0x31;
  // HSCX channel registers (channel B at 0x40 up)
  static constexpr UCHAR H_ISTA = 0x20, H_MASK = 0x20, H_CMDR = 0x21, H_MODE = 0x22, H_EXIR = 0x24, H_RBCL = 0x25,
                         H_RSTA = 0x27, H_CCR2 = 0x2C, H_CCR1 = 0x2F;

  ChipDriver(Scheduler& clock, S0Line& line, std::uint16_t ri)
      : isac(clock), hscx(clock), clock_(clock), ri_(ri), terminal_(line, isac, hscx) {
    isac.ConnectInterrupt([this](bool level) { Raise(level, isacService_, [this] { ServeIsac(); }); });
    hscx.ConnectInterrupt([this](bool level) { Raise(level, hscxService_, [this] { ServeHscx(); }); });
    SetUpIsac();
  }
  ~ChipDriver() {
    clock_.Cancel(isacService_);
    clock_.Cancel(hscxService_);
  }

  // Layer 1 ------------------------------------------------------------------
  void Activate() { Cix0(IsacS::CI_AR8); }
  bool Layer1Active() const { return active_; }
  // Every C/I code read from CIR0, in order.
  std::vector<UCHAR> codes;

  // LAPD, user side --------------------------------------------------------
  void RequestTei() { SendUi(SAPI_TEI_MANAGEMENT, EncodeTeiManagement({ri_, TeiMessage::IdentityRequest, {TEI_GROUP}})); }
  void Establish() { SendLapd({SAPI_SIGNALLING, false, *tei, FrameType::SABME, true, 0, 0, {}}); }
  void SendQ931(const Q931Message& message) {
    SendLapd({SAPI_SIGNALLING, false, *tei, FrameType::I, false, vs_, vr_, EncodeQ931(message)});
    vs_ = static_cast<std::uint8_t>((vs_ + 1) & 0x7F);
  }
  std::optional<std::uint8_t> tei;
  bool established = false;
  // Call control messages heard, oldest first; broadcast SETUPs included.
  std::vector<Q931Message> heard;
  const Q931Message* Last(std::uint16_t type) const {
    for (auto it = heard.rbegin(); it != heard.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }
  std::vector<std::string> TakeTypes() {
    std::vector<std::string> out;
    for (const auto& m : heard) out.emplace_back(MessageTypeName(m.type));
    heard.clear();
    return out;
  }

  // B channels: 1 is HSCX channel B, 2 is channel A, as the boards wire them.
  void OpenB(int channel) {
    UCHAR base = Base(channel);
    hscx.Write(base | H_CCR1, 0x05);
    hscx.Write(base | 0x30, 0x2F);  // TSAX, TSAR: the channel's time slot
    hscx.Write(base | 0x31, 0x2F);
    hscx.Write(base | H_CCR2, 0x30);
    hscx.Write(base | 0x32, 0x07);  // XCCR, RCCR: all eight bits of the slot
    hscx.Write(base | 0x33, 0x07);
    hscx.Write(base | H_MODE, 0x88);  // transparent HDLC, receiver active
    hscx.Write(base | H_MASK, 0x00);
    hscx.Write(base | H_CMDR, 0xC1);
    hscx.Write(base | H_CCR1, 0x8D);  // powered, flag fill
  }
  void CloseB(int channel) { hscx.Write(Base(channel) | H_CCR1, 0x05); }
  // One HDLC frame of at most one FIFO block.
  void SendB(int channel, const std::string& text) {
    UCHAR base = Base(channel);
    for (char c : text) hscx.Write(base, static_cast<UCHAR>(c));
    hscx.Write(base | H_CMDR, 0x0A);
  }
  // Frames received whole and with a good FCS, per channel.
  std::vector<std::string> bFrames[3];
  int badBFrames = 0;
  // RSTA of every D-channel frame end, and the frames lost to a receive frame overflow.
  std::vector<UCHAR> dFrameStatus;
  int dFramesOverflowed = 0;

  IsacS isac;
  Hscx hscx;

 private:
  static UCHAR Base(int channel) { return channel == 1 ? Hscx::kChannelB : 0x00; }

  void SetUpIsac() {
    isac.Write(MASK, 0xFF);
    isac.Write(0x39, 0x80);
    isac.Write(0x30, 0x00);
    isac.Write(0x3B, 0x0F);
    isac.Write(0x38, 0x00);
    isac.Write(0x37, 0x70);
    isac.Write(MODE, 0xC9);
    isac.Write(0x28, 0xFF);
    isac.Write(0x29, 0xFF);
    isac.Write(CMDR, 0xC1);
    isac.Read(ISTA);
    isac.Read(CIR0);
    isac.Read(EXIR);
    Cix0(IsacS::CI_TIM);
    isac.Write(MASK, 0x00);
    // The HSCX as the driver leaves it: both channels quiet.
    hscx.Write(H_MASK, 0xFF);
    hscx.Write(Hscx::kChannelB | H_MASK, 0xFF);
  }
  void Cix0(std::uint8_t code) { isac.Write(CIX0, static_cast<UCHAR>(code << 2 | 3)); }

  template <typename Serve>
  void Raise(bool level, Scheduler::EventId& pending, Serve serve) {
    if (!level || pending != 0) return;
    pending = clock_.ScheduleAfter(0, [&pending, serve] {
      pending = 0;
      serve();
    });
  }

  void ServeIsac() {
    for (int round = 0; round < 16; ++round) {
      UCHAR ista = isac.Read(ISTA);
      if (ista == 0) return;
      if (ista & IsacS::EXI) {
        UCHAR exir = isac.Read(EXIR);
        if (exir & IsacS::RFO) ++dFramesOverflowed;
        // A frame destroyed on the bus goes again from its start.
        if (exir & (IsacS::XMR | IsacS::XDU)) {
          isac.Write(CMDR, 0x01);
          sent_ = 0;
        }
      }
      if (ista & IsacS::CISQ) {
        UCHAR cir0 = isac.Read(CIR0);
        codes.push_back((cir0 >> 2) & 0x0F);
        Indication((cir0 >> 2) & 0x0F);
      }
      if (ista & IsacS::RPF) ReadBlock(32, false);
      if (ista & IsacS::RME) {
        UCHAR rsta = isac.Read(RSTA);
        std::size_t count = isac.Read(RBCL) & 0x1F;
        ReadBlock(count == 0 ? 32 : count, true, rsta);
      }
      if (ista & IsacS::XPR) {
        busy_ = false;
        TransmitNext();
      }
    }
  }
  void ReadBlock(std::size_t count, bool end, UCHAR rsta = 0) {
    for (std::size_t i = 0; i < count; ++i) rx_.push_back(isac.Read(0));
    isac.Write(CMDR, 0x80);
    if (!end) return;
    std::vector<std::uint8_t> frame = std::move(rx_);
    rx_.clear();
    dFrameStatus.push_back(rsta);
    if ((rsta & 0xF0) == 0xA0) Hear(frame);
  }

  void SendUi(std::uint8_t sapi, std::vector<std::uint8_t> info) {
    SendLapd({sapi, false, TEI_GROUP, FrameType::UI, false, 0, 0, std::move(info)});
  }
  void SendLapd(const LapdFrame& frame) {
    txQueue_.push_back(EncodeLapdFrame(frame));
    TransmitNext();
  }
  // Frames go out only while layer 1 is active, 32 octets per FIFO load.
  void TransmitNext() {
    if (busy_ || txQueue_.empty() || !active_) return;
    const std::vector<std::uint8_t>& frame = txQueue_.front();
    std::size_t chunk = std::min<std::size_t>(32, frame.size() - sent_);
    for (std::size_t i = 0; i < chunk; ++i) isac.Write(static_cast<UCHAR>(i), frame[sent_ + i]);
    sent_ += chunk;
    bool last = sent_ == frame.size();
    busy_ = true;
    isac.Write(CMDR, last ? 0x0A : 0x08);
    if (last) {
      txQueue_.pop_front();
      sent_ = 0;
    }
  }

  // Frames wait while the line is down and go once it is up.
  void Indication(UCHAR code) {
    const bool active = code == IsacS::CI_AI8 || code == IsacS::CI_AI10;
    if (active == active_) return;
    active_ = active;
    if (active) {
      busy_ = false;
      TransmitNext();
    }
  }

  void Hear(const std::vector<std::uint8_t>& bytes) {
    LapdDecoded decoded = DecodeLapdFrame(bytes);
    ASSERT_TRUE(decoded.frame) << "the network sent a frame that does not decode: " << testsupport::Hex(bytes);
    const LapdFrame& frame = *decoded.frame;
    if (frame.sapi == SAPI_TEI_MANAGEMENT) {
      auto message = DecodeTeiManagement(frame.info);
      if (message && message->type == TeiMessage::IdentityAssigned && message->ri == ri_ && !tei) {
        tei = message->ai.front();
      }
      return;
    }
    if (frame.sapi != SAPI_SIGNALLING) return;
    if (frame.tei == TEI_GROUP && frame.type == FrameType::UI) {
      if (auto q = DecodeQ931(frame.info); q.message) heard.push_back(*q.message);
      return;
    }
    if (!tei || frame.tei != *tei) return;
    switch (frame.type) {
      case FrameType::UA: established = true; vs_ = vr_ = 0; break;
      case FrameType::SABME:
        established = true;
        vs_ = vr_ = 0;
        SendLapd({SAPI_SIGNALLING, true, *tei, FrameType::UA, frame.pf, 0, 0, {}});
        break;
      case FrameType::DISC:
        established = false;
        SendLapd({SAPI_SIGNALLING, true, *tei, FrameType::UA, frame.pf, 0, 0, {}});
        break;
      case FrameType::I:
        if (frame.ns == vr_) {
          vr_ = static_cast<std::uint8_t>((vr_ + 1) & 0x7F);
          if (auto q = DecodeQ931(frame.info); q.message) heard.push_back(*q.message);
        }
        SendLapd({SAPI_SIGNALLING, true, *tei, FrameType::RR, frame.pf, 0, vr_, {}});
        break;
      case FrameType::RR:
      case FrameType::RNR:
      case FrameType::REJ:
        if (frame.cr && frame.pf) SendLapd({SAPI_SIGNALLING, true, *tei, FrameType::RR, true, 0, vr_, {}});
        break;
      default: break;
    }
  }

  void ServeHscx() {
    for (int round = 0; round < 16; ++round) {
      UCHAR summary = hscx.Read(Hscx::kChannelB | H_ISTA);
      if (summary == 0) return;
      UCHAR istaA = (summary & Hscx::ICA) ? hscx.Read(H_ISTA) : 0;
      if (summary & Hscx::EXA) hscx.Read(H_EXIR);
      if (summary & Hscx::EXB) hscx.Read(Hscx::kChannelB | H_EXIR);
      ServeChannel(2, istaA);
      ServeChannel(1, summary);
    }
  }
  void ServeChannel(int channel, UCHAR ista) {
    UCHAR base = Base(channel);
    std::string& partial = bRx_[channel];
    if (ista & HscxChannel::RPF) {
      for (int i = 0; i < 32; ++i) partial += static_cast<char>(hscx.Read(base));
      hscx.Write(base | H_CMDR, 0x80);
    }
    if (ista & HscxChannel::RME) {
      UCHAR rsta = hscx.Read(base | H_RSTA);
      std::size_t count = hscx.Read(base | H_RBCL) & 0x1F;
      if (count == 0) count = 32;
      for (std::size_t i = 0; i < count; ++i) partial += static_cast<char>(hscx.Read(base));
      hscx.Write(base | H_CMDR, 0x80);
      // The last octet is the status octet.
      if (!partial.empty()) partial.pop_back();
      if ((rsta & 0xF0) == 0xA0) bFrames[channel].push_back(partial);
      else ++badBFrames;
      partial.clear();
    }
  }

  Scheduler& clock_;
  std::uint16_t ri_;
  ChipTerminal terminal_;
  bool active_ = false;
  Scheduler::EventId isacService_ = 0;
  Scheduler::EventId hscxService_ = 0;
  std::deque<std::vector<std::uint8_t>> txQueue_;
  std::size_t sent_ = 0;
  bool busy_ = false;
  std::vector<std::uint8_t> rx_;
  std::uint8_t vs_ = 0, vr_ = 0;
  std::string bRx_[3];
};

}  // namespace sim::line::testing
