/*
 * Serves the line class of manufacturer messages: it stores and reports the SPID, services and
 * numbers of the adapter's two endpoints. A configuration passes from MfrLineConfig to
 * MfrApplyLineConfig; after that the state is announced and the terminals are restarted.
 * Indications are built in an IndicationBuffer as words followed by length-prefixed structs. Two
 * flags in the application record choose who gets the broadcasts: lineNotification for line
 * changes, spidConfiguration for call notifications. Both broadcasts hold the layer lock while
 * they walk the application table.
 */
#include "mfr_line.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapter_record.h"
#include "app_table.h"
#include "cal_context.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi_builders.h"
#include "capi_layer_lock.h"
#include "capi_params.h"
#include "cip_table.h"
#include "dl_primitives.h"
#include "l3_descriptor.h"
#include "l3_spid.h"
#include "layer_registry.h"
#include "mfr_trace.h"
#include "sync_wrappers.h"

namespace {

// Two endpoints, each with one SPID struct and kRecordNumbers number structs.
constexpr USHORT kLineStructs = 2 * (1 + kRecordNumbers);
constexpr USHORT kLineWords = 6;
constexpr UCHAR kNumberTypeUnknown = 0x80;
constexpr USHORT kLastNumberIndex = kRecordNumbers - 1;

// A struct of one length byte appended to a buffer under construction.
class IndicationBuffer {
 public:
  // Low byte first: 0x0102 is appended as 02 01.
  void Word(USHORT value) {
    Byte(static_cast<UCHAR>(value));
    Byte(static_cast<UCHAR>(value >> 8));
  }
  void Byte(UCHAR value) {
    if (used_ < bytes_.size()) bytes_[used_++] = value;
  }
  void Struct(const void* content, std::size_t length) {
    // The content is cut to what a one-byte length can carry and to the space left after that
    // byte. The subtraction is unsigned, so at least one byte must still be free here.
    const std::size_t kept = std::min<std::size_t>({length, CAPI_STRUCT_SHORT_MAX, bytes_.size() - used_ - 1});
    Byte(static_cast<UCHAR>(kept));
    std::memcpy(bytes_.data() + used_, content, kept);
    used_ += kept;
  }
  void Text(const char* text, std::size_t limit) { Struct(text, strnlen(text, limit)); }
  std::span<const UCHAR> Bytes() const { return std::span(bytes_.data(), used_); }

 private:
  std::array<UCHAR, 2 * kLineWords + kLineStructs * kRecordNumberBytes + CAPI_STRUCT_SHORT_MAX> bytes_{};
  std::size_t used_ = 0;
};

void AppendEndpoint(IndicationBuffer& buffer, const EndpointConfig& endpoint) {
  buffer.Text(endpoint.Spid, kRecordSpidBytes - 1);
  // Byte 0 of a stored number is its type and is not sent; the digits start at byte 1.
  for (const auto& number : endpoint.Numbers) {
    buffer.Text(reinterpret_cast<const char*>(number + 1), kRecordNumberBytes - 1);
  }
}

// A text struct stored zero-terminated in `size` bytes, cut to fit.
void StoreText(char* target, std::size_t size, const StructRef& text) {
  const std::size_t kept = std::min<std::size_t>(text.length, size - 1);
  // An empty struct copies nothing, so its content pointer is not used, and the target becomes an
  // empty text.
  if (kept != 0) std::memcpy(target, text.content, kept);
  target[kept] = '\0';
}

// Expects 1 + kRecordNumbers structs: the SPID first, then the numbers, in the order
// AppendEndpoint sends them.
void StoreEndpoint(EndpointConfig& endpoint, USHORT services, const StructRef* structs) {
  endpoint.SpidProperty = services;
  StoreText(endpoint.Spid, kRecordSpidBytes, structs[0]);
  for (ULONG k = 0; k < kRecordNumbers; ++k) {
    endpoint.Numbers[k][0] = kNumberTypeUnknown;
    StoreText(reinterpret_cast<char*>(endpoint.Numbers[k] + 1), kRecordNumberBytes - 1, structs[1 + k]);
  }
  endpoint.LastNumberIndex = kLastNumberIndex;
}

// Terminal initialisation again on the first one or two layer-3 instances.
void RestartTerminals(AdapterRecord* adapter) {
  // The second instance is included when no SPID is counted at all, or when the second endpoint
  // has a SPID longer than one character.
  const bool both = LineSpidCount(adapter) == 0 || strnlen(adapter->Endpoint[1].Spid, kRecordSpidBytes) > 1;
  const USHORT count = both ? 2 : 1;
  for (USHORT index = 0; index < count; ++index) {
    if (adapter->Layer3Ids[index] != 0) SyncStackPost(adapter->Layer3Ids[index], L3_TERMINAL_INIT, 0, 0);
  }
}

// Bit 1 for voice, bit 3 for CIP 7, bit 0 for the rest; 1 more when
// bit 0 or bit 1 is set, as the SPID helper reads the word.
USHORT ServiceClasses(const L3Descriptor* d) {
  const IeSlot& hlc = d->ies[SLOT_HIGH_LAYER_COMPATIBILITY];
  USHORT classes = 0;
  for (L3IeSlot slot : {SLOT_BEARER_CAPABILITY, SLOT_BEARER_CAPABILITY_2, SLOT_BEARER_CAPABILITY_3}) {
    const IeSlot& bc = d->ies[slot];
    // An identifier of 0 marks an information element that is not present.
    if (bc.identifier == 0) continue;
    ULONG mask = 0;
    const USHORT cip = BearerToCip(bc.contents, bc.length, hlc.contents, hlc.length, &mask);
    if (cip == 0) continue;
    if (cip == 1 || cip == 4 || cip == 16 || cip == 17) {
      classes |= 0x2;
    } else if (cip == 7) {
      classes |= 0x8;
    } else {
      classes |= 0x1;
    }
  }
  // The addition can carry: 1 becomes 2, 2 becomes 3, but both bits together, 3, become 4. With
  // CIP 7 as well, 0xB becomes 0xC.
  if ((classes & 0x3) != 0) classes += 1;
  return classes;
}

}  // namespace

// Operation 1 reports the line to the asking application alone, 2 is accepted without effect, 3
// stores a new configuration, and 4 keeps the value word as the switch for change indications,
// where 0 turns them off.
USHORT MfrLineConfig(AppRecord* application, std::span<const UCHAR> classData, AdapterRecord* adapter) {
  CapiByteReader reader(classData);
  const USHORT operation = reader.Word(0);
  const USHORT value = reader.Word(2);
  switch (operation) {
    case 1:
      MfrSendLineInd(application, adapter, MFR_LINE_REPORT);
      return CAPI_NOERROR;
    case 2:
      return CAPI_NOERROR;
    case 3:
      // A protocol without terminal endpoints accepts the request, but nothing is stored or
      // restarted.
      if (!L3HasTerminalEndpoints(adapter->DProtocol)) return CAPI_NOERROR;
      // The size is tested first because subspan(4) needs at least 4 bytes.
      if (classData.size() < 4 || !MfrApplyLineConfig(classData.subspan(4), adapter)) {
        return CAPI_ILLEGAL_PARAMETER_CODING;
      }
      application->spidConfiguration = 1;
      // Replaces the states just taken from the request, so this must follow MfrApplyLineConfig
      // and precede the notification.
      adapter->Endpoint[0].SpidState = SPID_STATE_NEEDED;
      adapter->Endpoint[1].SpidState = SPID_STATE_NEEDED;
      MfrNotifySpidState(adapter);
      RestartTerminals(adapter);
      return CAPI_NOERROR;
    case 4:
      application->lineNotification = value;
      return CAPI_NOERROR;
    default:
      return CAPI_ILLEGAL_PARAMETER_CODING;
  }
}

bool MfrApplyLineConfig(std::span<const UCHAR> data, AdapterRecord* adapter) {
  constexpr std::size_t kWords = 8;
  if (data.size() < kWords) return false;
  CapiByteReader reader(data);
  StructRef structs[kLineStructs];
  // All structs are parsed before the first write to the adapter, so a refused request leaves both
  // endpoints as they were.
  if (CapiGetStructs(data.data() + kWords, static_cast<ULONG>(data.size() - kWords), structs, kLineStructs) !=
      CAPI_NOERROR) {
    return false;
  }
  adapter->Endpoint[0].SpidState = reader.Word(0);
  adapter->Endpoint[1].SpidState = reader.Word(2);
  StoreEndpoint(adapter->Endpoint[0], reader.Word(4), structs);
  // Skips the first endpoint's SPID and numbers.
  StoreEndpoint(adapter->Endpoint[1], reader.Word(6), structs + 1 + kRecordNumbers);
  return true;
}

// From byte 4 on, the layout is the one MfrApplyLineConfig reads: two states, two service words,
// then the structs of both endpoints.
void MfrSendLineInd(AppRecord* application, AdapterRecord* adapter, USHORT subKind) {
  IndicationBuffer buffer;
  buffer.Word(subKind);
  buffer.Word(1);
  buffer.Word(adapter->Endpoint[0].SpidState);
  buffer.Word(adapter->Endpoint[1].SpidState);
  buffer.Word(adapter->Endpoint[0].SpidProperty);
  buffer.Word(adapter->Endpoint[1].SpidProperty);
  AppendEndpoint(buffer, adapter->Endpoint[0]);
  AppendEndpoint(buffer, adapter->Endpoint[1]);
  CapiSendManufacturerInd(application, MFR_CLASS_LINE, buffer.Bytes());
}

void MfrNotifyAll(AdapterRecord* adapter) {
  CapiLayerLockScope lock;
  for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
    AppRecord* application = AppFind(id);
    if (application != nullptr && application->lineNotification != 0) {
      MfrSendLineInd(application, adapter, MFR_LINE_CHANGED);
    }
  }
}

void MfrSendCallNotification(const L3Descriptor* descriptor, USHORT word) {
  const IeSlot& spid = descriptor->ies[SLOT_SPID];
  const IeSlot& called = descriptor->ies[SLOT_CALLED_NUMBER];
  IndicationBuffer buffer;
  buffer.Word(MFR_LINE_CALL_NOTIFICATION);
  buffer.Word(1);
  buffer.Word(ServiceClasses(descriptor));
  buffer.Word(word);
  buffer.Word(descriptor->ies[SLOT_INFORMATION_REQUEST].identifier != 0 ? 1 : 0);
  buffer.Struct(spid.contents, spid.length);
  if (called.identifier != 0 && called.length > 0) {
    // Leaves out the first byte, which precedes the digits: a length of 8 sends 7 bytes. The test
    // for a length above 0 keeps the subtraction from going below zero.
    buffer.Struct(called.contents + 1, called.length - 1u);
  } else {
    // A lone zero length byte is an empty struct, so the number's place in the message is always
    // filled.
    buffer.Byte(0);
  }
  // The message is complete by now; the lock covers the table walk and the sending.
  CapiLayerLockScope lock;
  for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
    AppRecord* application = AppFind(id);
    if (application != nullptr && application->spidConfiguration != 0) {
      CapiSendManufacturerInd(application, MFR_CLASS_LINE, buffer.Bytes());
    }
  }
}

void MfrReportConfigPath(AppRecord* application, AdapterRecord* adapter) {
  IndicationBuffer buffer;
  buffer.Text(adapter->FirstLinePath, kRecordFirstLinePathBytes - 1);
  buffer.Byte(0);
  CapiSendManufacturerInd(application, MFR_CLASS_CONFIG_PATH, buffer.Bytes());
}
