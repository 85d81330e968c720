/*
 * Splits a layer-2 control field into type, name, P/F bit and sequence numbers. The low bits of
 * the first octet settle the type, and the modulus decides where the rest is found. Values in a
 * missing second octet stay empty.
 */
#include "control_field.h"

#include "lines/code_names.h"

namespace dchmon {
namespace {

constexpr CodeName UnnumberedFrameNames[] = {
    {0x0F, "DM"}, {0x03, "UI"}, {0x2F, "SABM"}, {0x43, "DISC"}, {0x63, "UA"}, {0x6F, "SABME"}, {0x87, "FRMR"},
    {0xAF, "XID"},
};

constexpr const char* SupervisoryFrameNames[] = {"RR", "RNR", "REJ", ""};

}  // namespace

const char* UnnumberedFrameName(std::uint8_t control) {
  return NameOf(UnnumberedFrameNames, control & ~CONTROL_POLL_FINAL, "UNKNOWN");
}

const char* SupervisoryFrameName(std::uint8_t control) { return SupervisoryFrameNames[(control >> 2) & 3]; }

ControlField DecodeControlField(ByteView control, bool modulo128) {
  // The caller must ensure the first octet exists, as DecodeLayer2 does.
  const std::uint8_t c = *control.At(0);
  const std::optional<std::uint8_t> c2 = control.At(1);
  ControlField field{};
  if ((c & 0x03) == 0x03) {
    field.type = 'U';
    field.name = UnnumberedFrameName(c);
    field.pollFinal = (c & CONTROL_POLL_FINAL) != 0;
    return field;
  }
  const bool information = (c & 0x01) == 0;
  field.type = information ? 'I' : 'S';
  field.name = information ? "INFO" : SupervisoryFrameName(c);
  field.hasReceiveNumber = true;
  field.hasSendNumber = information;
  if (modulo128) {
    if (c2) {
      field.pollFinal = (*c2 & 0x01) != 0;
      field.receiveNumber = *c2 >> 1;
    }
    // N(S) sits in the first octet, so it is known even when the second is missing.
    if (information) field.sendNumber = c >> 1;
  } else {
    field.pollFinal = (c & CONTROL_POLL_FINAL) != 0;
    field.receiveNumber = c >> 5;
    if (information) field.sendNumber = (c >> 1) & 7;
  }
  return field;
}

}  // namespace dchmon
