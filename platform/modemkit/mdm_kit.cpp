/*
 * Runs one data modem over blocks of G.711 samples, driven wholly by the adapter's calls. Received
 * samples are turned to linear and fed to the modem; then the connection, its end and the received
 * bytes are passed on, and new sample blocks are made. A confirmed block also makes room for the
 * next one. The modem object exists from the start on, and its presence is the started state the
 * other calls check. The hooks are called from inside the kit's own calls and nothing here takes a
 * lock, so calls on one kit must not overlap.
 */
#include "modemkit/mdm_kit.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "modem/g711_samples.h"
#include "modem/line_modem.h"
#include "sample_blocks.h"

using sim::modem::CharacterFormat;
using sim::modem::CodingLaw;
using sim::modem::GuardTone;
using sim::modem::Link;
using sim::modem::LineModem;
using sim::modem::ModemSettings;
using sim::modem::Modulation;
using sim::modem::Parity;

namespace {

constexpr ULONG HIGHEST_RATE_CODE = 25;
// Received bytes handed to the adapter in one piece at most.
constexpr ULONG RECEIVE_PIECE = 2048;

}  // namespace

struct MdmKit {
  MdmKitHooks hooks{};
  PVOID context = nullptr;
  ULONG traceHandle = 0;
  std::array<ULONG, MDM_PARAM_COUNT> parameters{};
  // Empty until mdm_Start and not emptied again before close, so a kit starts once.
  std::optional<LineModem> modem;
  bool connectedReported = false;
  // Set when mdm_Write took less than it was given, cleared just before the resume hook is called.
  bool resumeOwed = false;
  bool holding = false;  // the adapter asked the kit to hold back received data

  // Sent blocks are lent to the adapter by address, so the kit must not move while one is
  // unconfirmed.
  modemkit::SampleBlocks<MDM_SAMPLE_BLOCK, MDM_BLOCKS_IN_FLIGHT> blocks;

  // Received bytes taken from the modem and not yet taken by the adapter.
  std::array<UCHAR, RECEIVE_PIECE> pending{};
  // Stays above zero while a piece the adapter refused waits to be offered again; the modem is not
  // read meanwhile.
  ULONG pendingLength = 0;
};

namespace {

CodingLaw LawOf(const MdmKit& kit) {
  return kit.parameters[MDM_PARAM_CODING_LAW] == 1 ? CodingLaw::MuLaw : CodingLaw::ALaw;
}

// The best modulation at or below the rate code; spandsp has nothing above V.22bis.
Modulation ModulationFor(ULONG rateCode) {
  if (rateCode <= 2) return Modulation::V21;
  if (rateCode == 3) return Modulation::V22;
  if (rateCode == 4) return Modulation::V23;
  return Modulation::V22bis;
}

// 0x68 gives 8 data bits, parity 1 (odd) and, from bit 5, two stop bits. Zero data bits count as
// 8, so the value 0 is a usable format.
CharacterFormat FormatOf(ULONG byte) {
  const ULONG bits = byte & 0x0F;
  return {static_cast<std::uint8_t>(bits == 0 ? 8 : bits), static_cast<Parity>((byte >> 6) & 3),
          static_cast<std::uint8_t>(byte & 0x20 ? 2 : 1)};
}

// Also guards the parameter array: a number past its end falls to the default, and
// mdm_SetParameter has no other bounds check.
bool ValidParameter(USHORT parameter, ULONG value) {
  switch (parameter) {
    case MDM_PARAM_TRANSPARENT:
    case MDM_PARAM_ERROR_CORRECTION:
    case MDM_PARAM_COMPRESSION:
    case MDM_PARAM_CODING_LAW:
      return value <= 1;
    case MDM_PARAM_MAX_RATE:
      return value >= 1 && value <= HIGHEST_RATE_CODE;
    case MDM_PARAM_GUARD_TONE:
      return value <= 2;
    case MDM_PARAM_CHARACTER_FORMAT: {
      ULONG bits = value & 0x0F;
      if (value == 0) return true;
      return value <= 0xFF && bits >= 5 && bits <= 8 && (value & 0x10) == 0 && ((value >> 6) & 3) != 3;
    }
    case MDM_PARAM_RETRAIN:
      return true;
    default:
      return false;  // unknown, or read only
  }
}

ModemSettings SettingsOf(const MdmKit& kit, bool answering) {
  const auto& p = kit.parameters;
  ModemSettings settings;
  settings.modulation = ModulationFor(p[MDM_PARAM_MAX_RATE]);
  settings.calling = !answering;
  settings.errorCorrection = p[MDM_PARAM_ERROR_CORRECTION] == 1 && p[MDM_PARAM_TRANSPARENT] == 0;
  settings.format = FormatOf(p[MDM_PARAM_CHARACTER_FORMAT]);
  settings.guardTone = p[MDM_PARAM_GUARD_TONE] == 1   ? GuardTone::Hz550
                       : p[MDM_PARAM_GUARD_TONE] == 2 ? GuardTone::Hz1800
                                                      : GuardTone::None;
  return settings;
}

// Keeps MDM_BLOCKS_IN_FLIGHT sample blocks on their way to the line.
void SendSamples(MdmKit& kit) {
  kit.blocks.Fill(
      [&kit](UCHAR* block) {
        // Runs once for each block even when the adapter refuses it, since Fill keeps a made
        // block. Making it again would leave a gap in the modem's signal.
        std::array<std::int16_t, MDM_SAMPLE_BLOCK> linear{};
        kit.modem->Transmit(linear);
        sim::modem::LinearToG711(LawOf(kit), linear, {block, MDM_SAMPLE_BLOCK});
      },
      [&kit](UCHAR* block, USHORT length) { return kit.hooks.MdmSendBlock(kit.context, block, length); });
  // Waits until the queue is under half full, so that the writer is not woken for a few bytes at a
  // time. The flag is cleared before the hook because a write made from inside it may set it
  // again.
  if (kit.resumeOwed && kit.modem->TransmitWaiting() < LineModem::TRANSMIT_QUEUE / 2) {
    kit.resumeOwed = false;
    kit.hooks.MdmResumeTransmit(kit.context);
  }
}

// Hands received bytes to the adapter until it has no room or asks to hold back.
void OfferReceived(MdmKit& kit) {
  while (!kit.holding) {
    if (kit.pendingLength == 0) kit.pendingLength = static_cast<ULONG>(kit.modem->Read(kit.pending));
    if (kit.pendingLength == 0) return;
    int taken = kit.hooks.MdmQueueReceivedBlock(kit.context, kit.pending.data(), kit.pendingLength);
    // The piece stays in pending and is offered again at the next received samples or flush.
    if (taken < 0) return;
    kit.pendingLength = 0;
    if (taken > 0) {
      kit.holding = true;
      kit.modem->HoldReceive(true);
    }
  }
}

// Only a connection that was reported can turn to carrier lost: before that the reason is
// MDM_REASON_NO_CONNECT, which stays.
void NoteEnd(MdmKit& kit) {
  if (kit.modem->CarrierLost() && kit.parameters[MDM_PARAM_REASON] == MDM_REASON_NORMAL)
    kit.parameters[MDM_PARAM_REASON] = MDM_REASON_CARRIER_LOST;
}

}  // namespace

USHORT mdm_Open(MdmKit** kit, const MdmKitHooks* hooks, PVOID context, ULONG traceHandle) {
  *kit = nullptr;
  PVOID memory = hooks->KitAlloc(sizeof(MdmKit));
  if (memory == nullptr) return MDM_ERR_NO_MEMORY;
  auto* opened = new (memory) MdmKit;
  opened->hooks = *hooks;
  opened->context = context;
  opened->traceHandle = traceHandle;
  opened->parameters[MDM_PARAM_ERROR_CORRECTION] = 1;
  opened->parameters[MDM_PARAM_MAX_RATE] = HIGHEST_RATE_CODE;
  opened->parameters[MDM_PARAM_CHARACTER_FORMAT] = 8;
  // Holds until a connection is reported, so an attempt that never connects ends with this reason.
  opened->parameters[MDM_PARAM_REASON] = MDM_REASON_NO_CONNECT;
  *kit = opened;
  return MDM_OK;
}

USHORT mdm_SetParameter(MdmKit* kit, USHORT parameter, ULONG value) {
  if (kit->modem) return MDM_ERR_STATE;
  if (!ValidParameter(parameter, value)) return MDM_ERR_PARAMETER;
  kit->parameters[parameter] = value;
  return MDM_OK;
}

// Before the start, rate and link come from the array, where they are still 0 because
// mdm_SetParameter refuses both.
ULONG mdm_GetParameter(const MdmKit* kit, USHORT parameter) {
  if (parameter >= MDM_PARAM_COUNT) return 0;
  if (kit->modem) {
    if (parameter == MDM_PARAM_RATE) return static_cast<ULONG>(kit->modem->BitRate());
    if (parameter == MDM_PARAM_LINK) {
      switch (kit->modem->GetLink()) {
        case Link::None: return MDM_LINK_NONE;
        case Link::Plain: return MDM_LINK_PLAIN;
        case Link::V42: return MDM_LINK_V42;
      }
    }
  }
  return kit->parameters[parameter];
}

USHORT mdm_Start(MdmKit* kit, BOOLEAN answering) {
  if (kit->modem) return MDM_ERR_STATE;
  kit->modem.emplace(SettingsOf(*kit, answering != 0));
  SendSamples(*kit);
  return MDM_OK;
}

// What is not taken, before the start too, is owed a resume once there is room.
USHORT mdm_Write(MdmKit* kit, const UCHAR* data, USHORT length) {
  const auto taken = kit->modem ? static_cast<USHORT>(kit->modem->Write({data, length})) : USHORT{0};
  if (taken < length) kit->resumeOwed = true;
  return taken;
}

void mdm_Disconnect(MdmKit* kit) {
  if (kit->modem) kit->modem->Hangup();
}

void mdm_Close(MdmKit* kit) {
  // The hooks live in the kit, so they are copied out before it is destroyed; KitFree is then
  // called through the copy.
  MdmKitHooks hooks = kit->hooks;
  kit->~MdmKit();
  hooks.KitFree(kit);
}

USHORT mdm_ReceiveSamples(MdmKit* kit, const UCHAR* samples, USHORT length) {
  if (!kit->modem) return MDM_ERR_STATE;
  std::array<std::int16_t, MDM_SAMPLE_BLOCK> linear{};
  // Works through any length in pieces that fit the linear buffer: 400 samples go as 160, 160 and
  // 80.
  for (USHORT done = 0; done < length;) {
    USHORT piece = std::min<USHORT>(MDM_SAMPLE_BLOCK, static_cast<USHORT>(length - done));
    sim::modem::G711ToLinear(LawOf(*kit), {samples + done, piece}, linear);
    kit->modem->Receive({linear.data(), piece});
    done = static_cast<USHORT>(done + piece);
  }
  // Comes before OfferReceived so that the adapter hears of the connection before its first bytes,
  // and before NoteEnd so that a carrier lost in the same call still replaces the normal reason.
  if (!kit->connectedReported && kit->modem->GetLink() != Link::None) {
    kit->connectedReported = true;
    kit->parameters[MDM_PARAM_REASON] = MDM_REASON_NORMAL;
    kit->hooks.MdmConnected(kit->context);
  }
  NoteEnd(*kit);
  OfferReceived(*kit);
  SendSamples(*kit);
  return MDM_OK;
}

USHORT mdm_TransmitDone(MdmKit* kit, const UCHAR* data, USHORT length) {
  // A refused confirmation changes nothing; the right one can still follow.
  if (!kit->modem || !kit->blocks.Confirm(data, length)) return MDM_ERR_SAMPLE_PATH;
  SendSamples(*kit);
  return MDM_OK;
}

BOOLEAN mdm_ReceivedDataWaiting(const MdmKit* kit) {
  return kit->modem && (kit->pendingLength > 0 || kit->modem->ReceiveWaiting() > 0);
}

void mdm_V42ReceiveFlush(MdmKit* kit) {
  if (!kit->modem) return;
  // The hold is lifted first, as OfferReceived does nothing while it is set. The adapter may ask
  // for a new hold during that same offer.
  if (kit->holding) {
    kit->holding = false;
    kit->modem->HoldReceive(false);
  }
  OfferReceived(*kit);
}
