// FRMR is read with the modulo-128 layout in every mode: rejected control
// field, V(S), V(R) with C/R, and the W, X, Y and Z bits.
#include "control_field.h"
#include "detail_lines.h"

namespace dchmon {
namespace {

constexpr std::size_t FRMR_SMALLEST_FRAME = 8;

struct BitLine {
  std::uint8_t bit;
  const char* text;
};

constexpr BitLine RejectReasons[] = {
    {0x01, "W=1 : Received control field undefined/not impl."},
    {0x02, "X=1 : Not permitted Info/S or U with incorrect length"},
    {0x04, "Y=1 : Info exceeded maximum"},
    {0x08, "Z=1 : Invalid N(R)"},
};

// Names of a rejected S frame by its whole control octet; another S octet
// is named by its supervisory bits, as the main line names it.
const char* RejectedSupervisoryName(std::uint8_t control) {
  switch (control) {
    case 0x01:
      return "RR";
    case 0x05:
      return "RNR";
    case 0x09:
      return "REJ";
    default:
      return SupervisoryFrameName(control);
  }
}

}  // namespace

int PrintFrameRejectDetail(DecoderContext& context, ByteView header, std::size_t control) {
  if (header.Size() < FRMR_SMALLEST_FRAME) {
    context.Print("Not enough octets for FRMR!");
    return 1;
  }
  const ByteView field = header.From(control);
  const std::uint8_t rejected = *field.At(1);
  char type = 'I';
  const char* name = "INFO";
  if ((rejected & 0x03) == 0x01) {
    type = 'S';
    name = RejectedSupervisoryName(rejected);
  } else if ((rejected & 0x03) == 0x03) {
    type = 'U';
    name = UnnumberedFrameName(rejected);
  }
  const char* receiveText = type == 'U' ? "" : context.Scratch("N(R)= %-3d", *field.At(2) >> 1);
  context.Print("Rejected frame:  %c:%-7.7s  %s", type, name, receiveText);
  const std::uint8_t vr = *field.At(4);
  context.Print("V(S)= %-3d  V(R)= %-3d   C/R: %c", *field.At(3) >> 1, vr >> 1, (vr & 0x01) != 0 ? 'R' : 'C');
  int lines = 2;
  const std::uint8_t reasons = *field.At(5);
  for (const BitLine& reason : RejectReasons) {
    if ((reasons & reason.bit) != 0) {
      context.Print("%s", reason.text);
      ++lines;
    }
  }
  return lines;
}

}  // namespace dchmon
