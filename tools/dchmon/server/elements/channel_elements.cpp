// Channel identification and restart indicator.
#include "lines/line_primitives.h"
#include "octet_walk.h"
#include "q931_elements.h"

namespace dchmon {
namespace {

constexpr std::uint8_t INTERFACE_IDENTIFIED = 0x40;
constexpr std::uint8_t INTERFACE_OTHER = 0x20;
// Tested in octet 3b, whereas the two masks above apply to octet 3.
constexpr std::uint8_t CHANNEL_BY_SLOT_MAP = 0x10;

// The same two bits mean different things by interface type: 0x89, a basic interface, selects B1,
// while 0xA9, another type, says that the channel is named in later octets.
const char* ChannelSelection(std::uint8_t octet3) {
  const bool other = (octet3 & INTERFACE_OTHER) != 0;
  switch (octet3 & 0x03) {
    case 0:
      return "No channel";
    case 1:
      return other ? "In following octets" : "B1";
    case 2:
      return other ? "Reserved" : "B2";
    default:
      return "Any";
  }
}

constexpr CodeName ChannelTypes[] = {
    {3, "B-channel units"}, {6, "H0-channel units"}, {8, "H11-channel units"}, {9, "H12-channel units"}};
// Shorter wording than CodingStandardText, since the format string adds the word standard.
constexpr const char* CodingStandards[] = {"CCITT", "International", "National", "Network"};
constexpr CodeName RestartClasses[] = {{0, "Indicated channels"}, {6, "Single interface"}, {7, "All interfaces"}};

}  // namespace

void DecodeChannelId(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintExtensionBit(context, *octet3, 3);
  PrintField(context, *octet3, 0x40, 0, "Interface ident", (*octet3 & INTERFACE_IDENTIFIED) != 0 ? "Explicitly" : "Implicitly");
  PrintField(context, *octet3, 0x20, 0, "Interface type", (*octet3 & INTERFACE_OTHER) != 0 ? "Other" : "Basic");
  PrintSpareBits(context, *octet3, 0x10, 0);
  PrintField(context, *octet3, 0x08, 0, "P/E", (*octet3 & 0x08) != 0 ? "Exclusive" : "Preferred");
  PrintField(context, *octet3, 0x04, 0, "D-channel", (*octet3 & 0x04) != 0 ? "Yes" : "No");
  PrintField(context, *octet3, 0x03, 0, "Channel selection", ChannelSelection(*octet3));
  if (element.Length() == 1) return;

  OctetWalk walk(element, 3);
  if ((*octet3 & INTERFACE_IDENTIFIED) != 0) {
    // The test comes after the step forward and looks back at the octet just printed. In E9 01 81
    // 93 the 01 has its extension bit clear, so 81 is an identifier octet too; 81 has it set and
    // ends the group, which leaves 93 for octet 3b.
    do {
      const auto octet = walk.Current();
      if (!octet) return;
      // Offsets count from the identifier at 0, so offset 3 is printed as octet 4.
      PrintExtensionBit(context, *octet, static_cast<std::uint8_t>(walk.Position() + 1));
      PrintField(context, *octet, 0x7F, 0, "Interface ident", "(any pattern allowed)");
      if (!walk.Advance()) return;
    } while (walk.ContinuedBefore(1));
  }
  if ((*octet3 & INTERFACE_OTHER) != 0 && walk.Position() < element.End()) {
    const auto octet = walk.Current();
    if (!octet) return;
    PrintExtensionBit(context, *octet, 0x23);
    PrintField(context, *octet, 0x60, 0, "Coding standard", context.Scratch("%s standard", CodingStandards[(*octet >> 5) & 3]));
    PrintField(context, *octet, 0x10, 0, "Channel indicated", (*octet & CHANNEL_BY_SLOT_MAP) != 0 ? "By slot map" : "By number");
    PrintField(context, *octet, 0x0F, 0, "Channel type", NameOf(ChannelTypes, *octet & 0x0F, "Reserved"));
    // The element may end with 3b, as 18 04 E9 01 81 93 does, and then no channel line is printed.
    if (!walk.Advance()) return;
  }
  const auto octet = walk.Current();
  if (!octet) return;
  PrintExtensionBit(context, *octet, 0x33);
  // After 3b has been read, one place back is 3b itself, and its bit decides how this octet reads:
  // 83 81 prints channel number 1, 93 80 prints a slot map line.
  const auto before = walk.Before(1);
  if (before && (*before & CHANNEL_BY_SLOT_MAP) == 0) {
    PrintField(context, *octet, 0x7F, 0, "Channel/slot number", context.Scratch("%d", *octet & 0x7F));
  } else {
    PrintField(context, *octet, 0x7F, 0, "Slot map", "");
  }
  walk.Advance();
  DumpRest(context, element, static_cast<std::uint8_t>(walk.Position()));
}

void DecodeRestart(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintExtensionBit(context, *octet3, 3);
  PrintSpareBits(context, *octet3, 0x78, 0);
  // The class sits in the low three bits, so 0x87 gives 7, All interfaces.
  PrintField(context, *octet3, 0x07, 0, "Class", NameOf(RestartClasses, *octet3 & 0x07, "Reserved"));
  DumpRest(context, element, 4);
}

}  // namespace dchmon
