/*
 * Decides whether a B1/B2/B3 combination is supported and turns a B protocol struct into
 * BProtocolParams. BProtocolParse reads the three words first, checks them against the masks and
 * then the table, and stops there if they are refused. It then splits the rest into three
 * configurations and hands each to the readers that the chosen protocols call for. The line
 * settings are read along the way to cap rates and set coding-law and ECM bits.
 */
#include "b_protocol_table.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi_params.h"
#include "cip_table.h"
#include "driver_line_settings.h"

namespace {

struct BProtocolTriple {
  USHORT b1;
  USHORT b2;
  USHORT b3;
};

// B1 0x8000 to 0x8003 are the driver's own protocols.
constexpr BProtocolTriple kBProtocolTable[] = {
    {0, 0, 0},      {0, 0, 1},      {0, 0, 2},      {0, 3, 2},      {0, 9, 0}, {0, 1, 0}, {3, 0, 0},
    {3, 0, 1},      {3, 0, 2},      {3, 3, 2},      {3, 9, 0},      {3, 1, 0}, {2, 1, 0}, {4, 4, 4},
    {4, 4, 5},      {7, 7, 7},      {7, 7, 0},      {8, 7, 7},      {8, 7, 0}, {8, 1, 7}, {8, 1, 0},
    {9, 7, 7},      {9, 7, 0},      {9, 1, 7},      {9, 1, 0},      {0x8003, 1, 0}, {1, 1, 0},
    {0x8001, 1, 0}, {6, 1, 0},      {0x8000, 1, 0},
};
// Changes together with the table. A new triple also needs its bits in the protocol masks, or
// ReadWords refuses it before the table is searched.
static_assert(sizeof(kBProtocolTable) / sizeof(kBProtocolTable[0]) == 30);

constexpr USHORT B1_FAX = 4;
constexpr USHORT B1_BLOCK_TRANSPARENT = 0x8001;
constexpr USHORT B2_X75 = 0;
constexpr USHORT B2_LAPD_X25 = 3;
constexpr USHORT B2_V120 = 9;
constexpr USHORT CODING_LAW_A = 1;
constexpr USHORT MU_LAW_BIT = 0x4000;
constexpr USHORT NO_ECM_BIT = 0x8000;
constexpr USHORT LINK_CONFIG_BYTES = 5;
constexpr USHORT CHANNEL_CONFIG_BYTES = 16;

bool IsModem(USHORT b1) { return b1 == 7 || b1 == 8 || b1 == 9; }

// A configured limit caps a rate of 0 (any) or above it.
USHORT LimitRate(USHORT rate, ULONG limit) {
  // With a limit of 9600, rates 0 and 14400 both become 9600 and 4800 stays. A limit of 0 means no
  // limit.
  return limit != 0 && (rate == 0 || rate > limit) ? static_cast<USHORT>(limit) : rate;
}

// Any other setting leaves the bit as the application sent it.
USHORT ApplyCodingLaw(USHORT word) {
  if (driverLineSettings.CodingLaw == CODING_LAW_A) return static_cast<USHORT>(word & ~MU_LAW_BIT);
  if (driverLineSettings.CodingLaw == CODING_LAW_MU) return static_cast<USHORT>(word | MU_LAW_BIT);
  return word;
}

void ReadFax(const StructRef& b1Config, const StructRef& b3Config, FaxBlock* fax) {
  CapiByteReader b1(std::span(b1Config.content, b1Config.length));
  *fax = {};
  fax->rate = b1Config.length >= 2 ? b1.Word(0) : USHORT{0};
  fax->transmitLevel = b1Config.length >= 4 ? b1.Word(2) : USHORT{0};
  USHORT copied = 0;
  // An empty or oversize configuration is not an error: the bytes stay 0 and the length below
  // counts the header alone.
  if (b3Config.length >= 1 && b3Config.length <= FAX_B3_CONFIG_BYTES) {
    std::memcpy(fax->b3Config, b3Config.content, b3Config.length);
    copied = b3Config.length;
  }
  fax->length = static_cast<UCHAR>(FAX_BLOCK_HEADER + copied);
  fax->rate = LimitRate(fax->rate, driverLineSettings.FaxMaxTransmissionRate);
  // The resolution word is the first of the B3 configuration.
  USHORT resolution = static_cast<USHORT>(fax->b3Config[0] | fax->b3Config[1] << 8);
  // Done on the copy in the block, after the length is set, so it also runs when nothing was
  // copied. The word then starts from 0.
  resolution = ApplyCodingLaw(resolution);
  if (driverLineSettings.FaxDisableECM != 0) resolution |= NO_ECM_BIT;
  fax->b3Config[0] = static_cast<UCHAR>(resolution);
  fax->b3Config[1] = static_cast<UCHAR>(resolution >> 8);
}

void ReadModem(const StructRef& b1Config, const StructRef& b2Config, ModemBlock* modem) {
  CapiByteReader b1(std::span(b1Config.content, b1Config.length));
  USHORT words[6]{};
  // Takes as many whole words as are there, up to six; the rest stay 0. A configuration of 10
  // bytes gives five words, and an odd last byte is ignored.
  const ULONG count = std::min<ULONG>(b1Config.length / 2, 6);
  for (ULONG k = 0; k < count; ++k) words[k] = b1.Word(2 * k);
  *modem = {MODEM_BLOCK_LENGTH, words[0], words[1], words[2], words[3], words[4], words[5], 0};
  if (b2Config.length == 2) modem->b2Options = CapiByteReader(std::span(b2Config.content, 2)).Word(0);
  modem->rate = LimitRate(modem->rate, driverLineSettings.MaxModemRate);
  modem->options = ApplyCodingLaw(modem->options);
}

USHORT ReadBlockSize(const StructRef& b1Config, USHORT* word) {
  const USHORT size = CapiByteReader(std::span(b1Config.content, b1Config.length)).Word(0);
  // A size of 64 passes and 33 does not, as 33 % 32 is 1. On an error the caller's word is left
  // alone.
  if (b1Config.length != 8 || size % 32 != 0) return CAPI_ILLEGAL_PARAMETER_CODING;
  *word = size;
  return CAPI_NOERROR;
}

// {address A, address B, modulo, window, empty XID struct}.
USHORT ReadLink(USHORT b2, const StructRef& config, B2LinkParams* link) {
  // For B2 3 the configuration's length is still checked, but modulo and window are taken as they
  // come.
  const bool checked = b2 != B2_LAPD_X25;
  if (config.length == 0) {
    if (b2 == B2_X75) *link = {3, 1, 8, 7};
    if (b2 == B2_V120) *link = {0, 1, 128, 7};
    if (b2 == B2_LAPD_X25) *link = {3, 0, 128, 1};
    return CAPI_NOERROR;
  }
  if (config.length != LINK_CONFIG_BYTES) return CAPI_ILLEGAL_PARAMETER_CODING;
  const B2LinkParams read{config.content[0], config.content[1], config.content[2], config.content[3]};
  if (checked) {
    const bool modulo = b2 == B2_V120 ? read.modulo == 128 : read.modulo == 8 || read.modulo == 128;
    // The modulo is tested first, so the window limit is 7 or 127 here. On an error the link
    // parameters are not written.
    if (!modulo || read.window > read.modulo - 1) return CAPI_ILLEGAL_PARAMETER_CODING;
  }
  *link = read;
  return CAPI_NOERROR;
}

USHORT ReadChannels(USHORT b3, const StructRef& config, B3ChannelParams* channels) {
  if (config.length == 0) {
    *channels = {b3, 0, 0, 1, 4, 0, 0, 8, 2};
    return CAPI_NOERROR;
  }
  // A longer configuration is accepted and the bytes after the eighth word are not looked at.
  if (config.length < CHANNEL_CONFIG_BYTES) return CAPI_ILLEGAL_PARAMETER_CODING;
  CapiByteReader reader(std::span(config.content, config.length));
  const B3ChannelParams read{b3,              reader.Word(0),  reader.Word(2),  reader.Word(4), reader.Word(6),
                             reader.Word(8),  reader.Word(10), reader.Word(12), reader.Word(14)};
  // Only two-way channels are accepted: the incoming and outgoing ranges must be 0, and both ends
  // of the two-way range lie in 1 to 255.
  const bool rangeOk = read.lic == 0 && read.hic == 0 && read.loc == 0 && read.hoc == 0 && read.ltc >= 1 &&
                       read.ltc <= 255 && read.htc >= 1 && read.htc <= 255;
  if (!rangeOk || read.modulo != 8 || read.window > 7) return CAPI_ILLEGAL_PARAMETER_CODING;
  *channels = read;
  return CAPI_NOERROR;
}

USHORT ReadWords(const StructRef& protocol, BProtocolParams* params) {
  if (protocol.length < 6) return CAPI_ILLEGAL_PARAMETER_CODING;
  CapiByteReader reader(std::span(protocol.content, protocol.length));
  params->b1 = reader.Word(0);
  params->b2 = reader.Word(2);
  params->b3 = reader.Word(4);
  const bool manufacturerB1 = params->b1 >= 0x8000 && params->b1 <= 0x8003;
  // The remainder keeps the shift below 32, since a larger one is undefined. It also lets B1 32
  // pass as bit 0, so the exact search at the end has to catch such values.
  if (!manufacturerB1 && (B1_PROTOCOL_MASK & (1u << (params->b1 % 32))) == 0) return CAPI_B1_NOT_SUPPORTED;
  // 0x8002 skips the mask, where it would count as bit 2, which is clear. No triple in the table
  // has it, so the answer is 0x3007 and not 0x3002.
  if (params->b2 != 0x8002 && (B2_PROTOCOL_MASK & (1u << (params->b2 % 32))) == 0) return CAPI_B2_NOT_SUPPORTED;
  if ((B3_PROTOCOL_MASK & (1u << (params->b3 % 32))) == 0) return CAPI_B3_NOT_SUPPORTED;
  return BProtocolCheck(params->b1, params->b2, params->b3);
}

}  // namespace

USHORT BProtocolCheck(USHORT b1, USHORT b2, USHORT b3) {
  for (const BProtocolTriple& triple : kBProtocolTable) {
    if (triple.b1 == b1 && triple.b2 == b2 && triple.b3 == b3) {
      return CAPI_NOERROR;
    }
  }
  return CAPI_B_COMBINATION_NOT_SUPPORTED;
}

USHORT BProtocolParse(const StructRef& protocol, BProtocolParams* params) {
  *params = {};
  if (protocol.length == 0) {
    params->link = {3, 1, 8, 7};
    return CAPI_NOERROR;
  }
  USHORT info = ReadWords(protocol, params);
  if (info != CAPI_NOERROR) return info;
  StructRef configs[3];
  // Starts after the three words. All three configurations must be present, even if empty, or the
  // parse ends here.
  info = CapiGetStructs(protocol.content + 6, protocol.length - 6U, configs, 3);
  if (info != CAPI_NOERROR) return info;
  const StructRef& b1Config = configs[0];
  const StructRef& b2Config = configs[1];
  const StructRef& b3Config = configs[2];
  USHORT fault = CAPI_NOERROR;
  // Keeps a fault when a later configuration is fine, so the readers after a bad one still fill
  // their part of params.
  const auto check = [&fault](USHORT result) {
    if (result != CAPI_NOERROR) fault = result;
  };
  // The fax block takes its data from the B1 and B3 configurations, the modem block from B1 and
  // B2. Neither reader reports a fault.
  if (params->b1 == B1_FAX) ReadFax(b1Config, b3Config, &params->fax);
  if (IsModem(params->b1)) ReadModem(b1Config, b2Config, &params->modem);
  if (params->b1 == B1_BLOCK_TRANSPARENT) check(ReadBlockSize(b1Config, &params->b1ConfigWord));
  if (params->b2 == B2_X75 || params->b2 == B2_V120 || params->b2 == B2_LAPD_X25) {
    check(ReadLink(params->b2, b2Config, &params->link));
  }
  if (params->b3 == 1 || params->b3 == 2) check(ReadChannels(params->b3, b3Config, &params->channels));
  return fault;
}
