// The additional info of the 1TR6 64 kbit/s data service: a reserved or
// private code, or synchronous or asynchronous rate adaption with its
// protocol, character format and user rate.
#include "lines/line_primitives.h"
#include "tr6_elements.h"

namespace dchmon {
namespace {

const char* ReservedDataInfo(std::uint8_t value) {
  if (value == 0x00) return "Datenuebertrag. 64 kbit/s";
  if (value <= 0x3F) return "Reserviert durch DBP";
  if (value <= 0x7F) return "Reserviert durch ZVEI";
  switch (value) {
    case 0x91:
      return "uv1-ravelo";
    case 0x92:
      return "uv1-linnet";
    case 0x93:
      return "uv1-???";
    case 0x94:
      return "uv1-Tandor";
    default:
      return "Reserviert priv.Anwendung";
  }
}

bool IsReservedDataInfo(std::uint8_t value) {
  return value <= 0x8F || (value >= 0x91 && value <= 0x9F);
}

// A field line whose value is a number: "   %.8s  %-19.19s : %d".
void PrintNumberField(DecoderContext& context, std::uint8_t value, std::uint8_t mask, const char* label, int number) {
  context.Print("   %.8s  %-19.19s : %d", BitPicture(value, mask).data(), label, number);
}

}  // namespace

void Decode1tr6DataInfo(DecoderContext& context, std::uint8_t value, std::uint8_t octet) {
  if (IsReservedDataInfo(value)) {
    PrintField(context, value, 0xFF, octet, "Additional info", ReservedDataInfo(value));
    return;
  }
  if ((value & 0xC0) == 0x80) {
    PrintField(context, value, 0xE0, octet, "Additional info", "Synchron, Bitratenadapt");
    PrintField(context, value, 0x10, 0, "User info L1 prot", (value & 0x10) != 0 ? "V.120" : "V.110, X.30 (ECMA 102)");
    PrintField(context, value, 0x0F, 0, "User rate", NameOf(Tr6UserRateNames, value & 0x0F, "Unknown"));
    return;
  }
  PrintField(context, value, 0xC0, octet, "Additional info", "Asynchron, Bitratenadapt");
  PrintNumberField(context, value, 0x20, "Number of databits", (value & 0x20) != 0 ? 7 : 8);
  PrintNumberField(context, value, 0x10, "Number of stopbits", (value & 0x10) != 0 ? 2 : 1);
  PrintField(context, value, 0x08, 0, "Parity", (value & 0x08) != 0 ? "Even" : "No");
  PrintField(context, value, 0x07, 0, "User rate", NameOf(Tr6UserRateNames, value & 0x07, "Unknown"));
}

}  // namespace dchmon
